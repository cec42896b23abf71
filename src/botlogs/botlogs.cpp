/*
 * Turns web-server log text into hits for requests made by known crawlers. ParseReader pulls
 * chunks from a Source, cuts them into lines in one growing buffer and passes each trimmed line
 * through a cheap name test before parseLine tries the JSON form and then the combined form. Both
 * forms need MatchBot to recognise the user agent, and both fill the same Hit. The base address is
 * parsed once into a Base and shared by the lines of a run. FileHashSHA256 drains its Source as
 * well, so hashing and parsing one log each need a source that stands at the start.
 */
#include "botlogs/botlogs.h"

#include <openssl/evp.h>
#include <re2/re2.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/hash.h"
#include "base/json.h"
#include "base/strings.h"
#include "urls/url.h"

namespace botlogs {

namespace {

// Anchored at the start only, so anything may follow the user agent. Read
// byte by byte (Latin-1), so a line with invalid UTF-8 still matches.
const RE2& combinedLogPattern() {
  // Built once on first use and never freed, so it stays usable during shutdown. The groups are 1
  // client, 2 time, 3 method, 4 target, 5 status, 6 size, 7 referrer, 8 user agent; the last two
  // are optional together. Group 4 is lazy so that "GET /a HTTP/1.1" gives "/a" and leaves the
  // protocol to the optional part behind it.
  static const RE2* re = [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    auto* p = new RE2(R"re(^(\S+) \S+ \S+ \[([^\]]+)\] "(\S+) ([^"]*?)(?: HTTP/[^"]*)?" (\d{3}) (\S+)(?: "([^"]*)" "([^"]*)")?)re", o);
    // The pattern is a constant, so a failure to compile is a programming error and not something
    // a log can cause.
    if (!p->ok()) std::abort();
    return p;
  }();
  return *re;
}

// A pre-parsed base address: absent when it does not parse.
struct Base {
  std::optional<urls::URL> url;
  explicit Base(std::string_view address) {
    auto u = urls::Parse(base::TrimSpace(address));
    if (u) url = std::move(*u);
  }
};

std::string absolutize(std::string_view path, const Base& b) {
  path = base::TrimSpace(path);
  if (path.empty()) path = "/";
  if (path.starts_with("http://") || path.starts_with("https://")) return std::string(path);
  if (!b.url || b.url->Scheme.empty()) return std::string(path);
  auto ref = urls::Parse(path);
  // A target that does not parse as a reference still gets an address, by joining its raw text to
  // the base's scheme and host.
  if (!ref) return b.url->Scheme + "://" + b.url->Host + std::string(path);
  return b.url->ResolveReference(*ref).String();
}

std::string pathOrFallback(std::string_view p) { return p.empty() ? std::string("/") : std::string(p); }

// Go's strconv.Atoi: optional sign, decimal digits, nothing else.
std::optional<int64_t> atoi64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
  }
  uint64_t v = 0;
  // from_chars stops at the first character that is not a digit, so the end pointer is compared as
  // well: "12a" is refused and not read as 12. The sign was removed above because an unsigned
  // parse accepts none.
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (neg) {
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be negated as an int64_t
    // and is returned by name.
    if (v > uint64_t(INT64_MAX) + 1) return std::nullopt;
    return v == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v);
  }
  if (v > uint64_t(INT64_MAX)) return std::nullopt;
  return int64_t(v);
}

int64_t truncate(double d) {
  if (std::isnan(d)) return 0;
  // Casting a double outside the int64_t range is undefined. The bound lies a little below 2^63
  // (about 9.22e18), so a value just under the limit is clamped too.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// ---- times ---------------------------------------------------------------------

int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, as it indexes the table. February has 29 days in 2000 and
  // 2024 but 28 in 1900.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Reads exactly n decimal digits at a position and fails when the text is too short. After a
// failure out may hold 0 or a partial number, so callers must test the result first.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Nothing for a time the clock type cannot hold (a log may say year 0001).
std::optional<base::SysTime> fromCivil(int y, int mo, int d, int h, int mi, int s, int offsetSeconds) {
  using namespace std::chrono;
  int64_t days = sys_days(year(y) / month(unsigned(mo)) / day(unsigned(d))).time_since_epoch().count();
  // The offset is subtracted to reach UTC: 13:55:36 -0700 has an offset of -25200 seconds and
  // becomes 20:55:36.
  return base::UnixSecondsToTime(days * 86400 + h * 3600 + mi * 60 + s - offsetSeconds);
}

// 10/Oct/2000:13:55:36 -0700 (the month's name in any letter case; the hour
// may have one digit; a fraction after the seconds is allowed).
std::optional<base::SysTime> parseCombinedTime(std::string_view s) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  int d, y, h, mi, sec, zh, zm;
  if (!digits(s, 0, 2, d) || s.size() < 7 || s[2] != '/' || s[6] != '/') return std::nullopt;
  int mo = 0;
  for (int i = 0; i < 12; ++i)
    if (base::AsciiEqualFold(s.substr(3, 3), kMonths[i])) mo = i + 1;
  if (!mo || !digits(s, 7, 4, y) || s.size() < 12 || s[11] != ':') return std::nullopt;
  size_t i = 12;
  if (!digits(s, i, 1, h)) return std::nullopt;
  int h2;
  // A second hour digit is optional: "9:05:00" leaves i on the 9 and "09:05:00" moves it to the 9
  // as well, so the step below lands on the colon in both cases.
  if (digits(s, i + 1, 1, h2)) {
    h = h * 10 + h2;
    ++i;
  }
  ++i;
  if (i >= s.size() || s[i] != ':' || !digits(s, i + 1, 2, mi) || i + 3 >= s.size() || s[i + 3] != ':' ||
      !digits(s, i + 4, 2, sec))
    return std::nullopt;
  // Skips ":MM:SS", six characters, to whatever follows the seconds.
  i += 6;
  int64_t nanos = 0;
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    int64_t scale = 100000000;
    // Each digit is worth a tenth of the one before: ".25" adds 200000000 and 50000000
    // nanoseconds. After nine digits the scale is 0, so further digits are consumed without
    // effect.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) nanos += (s[i] - '0') * scale;
  }
  // Exactly a space, a sign and four digits must remain; trailing text makes the time unreadable.
  if (i + 6 != s.size() || s[i] != ' ' || (s[i + 1] != '+' && s[i + 1] != '-') || !digits(s, i + 2, 2, zh) ||
      !digits(s, i + 4, 2, zm))
    return std::nullopt;
  // The month is known to be 1 to 12 here, which daysIn needs. A leap second written as 60 is
  // refused.
  if (d < 1 || d > daysIn(mo, y) || h > 23 || mi > 59 || sec > 59 || zh > 24 || zm > 59) return std::nullopt;
  int offset = (zh * 60 + zm) * 60 * (s[i + 1] == '-' ? -1 : 1);
  auto t = fromCivil(y, mo, d, h, mi, sec, offset);
  if (!t) return std::nullopt;
  return *t + std::chrono::duration_cast<base::SysTime::duration>(std::chrono::nanoseconds(nanos));
}

// ---- JSON fields --------------------------------------------------------------

using base::json::Value;

// Returns the first key holding a non-blank string or a number. Blank strings and other kinds fall
// through to the next key, so the order of the keys is their priority. A number is written without
// a fraction, 404 as "404".
std::string firstString(const Value& obj, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    const Value* v = obj.find(k);
    if (!v) continue;
    if (v->isString()) {
      if (!base::TrimSpace(v->asString()).empty()) return v->asString();
    } else if (v->isNumber()) {
      char buf[400];
      int n = std::snprintf(buf, sizeof buf, "%.0f", v->asDouble());
      return std::string(buf, n > 0 ? size_t(n) : 0);
    }
  }
  return {};
}

// The first key holding a string or a number decides, even when its text is no integer: "12ms"
// gives 0 and later keys are not tried.
int64_t firstInt(const Value& obj, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    const Value* v = obj.find(k);
    if (!v) continue;
    if (v->isString()) return atoi64(v->asString()).value_or(0);
    if (v->isNumber()) return truncate(v->asDouble());
  }
  return 0;
}

std::optional<base::SysTime> firstTime(const Value& obj, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    const Value* v = obj.find(k);
    if (!v) continue;
    if (v->isNumber()) {
      double d = v->asDouble();
      int64_t n = truncate(d);
      // Numbers above 1e12 are read as milliseconds, smaller ones as seconds: 1700000000123
      // becomes 1700000000 seconds plus 123 milliseconds. A number the clock cannot hold ends the
      // search, whereas an unreadable string lets the next key try.
      if (d > 1e12) {
        auto t = base::UnixSecondsToTime(n / 1000);
        if (!t) return std::nullopt;
        return *t + std::chrono::milliseconds(n % 1000);
      }
      return base::UnixSecondsToTime(n);
    }
    if (v->isString()) {
      std::string_view s = v->asString();
      if (auto t = base::ParseRFC3339(s)) return t;
      if (s.size() >= 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ')
        if (auto t = base::ParseSQLiteTime(s)) return t;
    }
  }
  return std::nullopt;
}

// The text of a key inside the "httpRequest" object, when both exist.
std::string httpRequestField(const Value& obj, std::string_view key) {
  const Value* req = obj.find("httpRequest");
  if (!req || !req->isObject()) return {};
  const Value* v = req->find(key);
  return v && v->isString() ? v->asString() : std::string();
}

std::optional<Hit> parseJSONLine(std::string_view line, const Base& b) {
  auto parsed = base::json::Parse(line);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  const Value& obj = *parsed;
  std::string ua = firstString(obj, {"ClientRequestUserAgent", "user_agent", "userAgent", "ua", "http_user_agent"});
  if (ua.empty()) ua = httpRequestField(obj, "userAgent");
  // The user agent is settled first, so a line from another client costs no path, number or time
  // work.
  const KnownBot* bot = MatchBot(ua);
  if (!bot) return std::nullopt;
  std::string path = firstString(obj, {"ClientRequestPath", "request_uri", "uri", "path", "url", "request"});
  if (path.empty()) path = httpRequestField(obj, "requestUrl");
  if (path.empty()) return std::nullopt;
  // Some logs store the whole request line in this field: "GET /a HTTP/1.1" is cut down to "/a".
  if (path.find(' ') != std::string::npos) {
    auto parts = base::Fields(path);
    if (parts.size() >= 2 && (parts[0] == "GET" || parts[0] == "HEAD" || parts[0] == "POST"))
      path = std::string(parts[1]);
  }
  if (auto u = urls::Parse(path); u && !u->Path.empty() && (!u->Scheme.empty() || !u->Host.empty())) {
    std::string target = u->EscapedPath();
    if (!u->RawQuery.empty()) target += "?" + u->RawQuery;
    path = target.empty() ? u->Path : std::move(target);
  }
  Hit h;
  h.Status = int(firstInt(obj, {"OriginResponseStatus", "EdgeResponseStatus", "status", "statusCode"}));
  h.ResponseMs = firstInt(obj, {"OriginResponseTime", "EdgeResponseTime", "response_time_ms", "duration_ms"});
  h.Bytes = firstInt(obj, {"EdgeResponseBytes", "bytes", "body_bytes_sent", "content_length"});
  h.TS = firstTime(obj, {"EdgeEndTimestamp", "EdgeStartTimestamp", "timestamp", "time", "@timestamp", "datetime"});
  h.Path = pathOrFallback(path);
  h.URL = absolutize(h.Path, b);
  h.RawUA = std::move(ua);
  h.BotID = bot->ID;
  h.BotLabel = bot->Label;
  return h;
}

// An optional group that took no part in the match has a null data pointer, which is turned into
// empty text.
std::string_view group(const re2::StringPiece& g) { return g.data() ? std::string_view(g.data(), g.size()) : ""; }

std::optional<Hit> parseCombinedLine(std::string_view line, const Base& b) {
  re2::StringPiece g[9];
  // Nine slots are the whole match plus the eight groups. A line without the quoted referrer and
  // user agent still matches, but its empty user agent names no crawler.
  if (!combinedLogPattern().Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::ANCHOR_START, g,
                                  9))
    return std::nullopt;
  std::string_view ua = group(g[8]);
  const KnownBot* bot = MatchBot(ua);
  if (!bot) return std::nullopt;
  Hit h;
  h.Path = pathOrFallback(group(g[4]));
  h.URL = absolutize(h.Path, b);
  h.Status = int(atoi64(group(g[5])).value_or(0));
  std::string_view size = group(g[6]);
  h.Bytes = size == "-" ? 0 : atoi64(size).value_or(0);
  // An unreadable time does not lose the hit; TS is just left absent.
  h.TS = parseCombinedTime(group(g[2]));
  h.RawUA = std::string(ua);
  h.BotID = bot->ID;
  h.BotLabel = bot->Label;
  return h;
}

std::optional<LineHit> parseLine(std::string_view line, const Base& b) {
  // A line that starts with a brace but gives no JSON hit is still offered to the combined
  // pattern.
  if (line.starts_with("{"))
    if (auto h = parseJSONLine(line, b)) return LineHit{std::move(*h), true};
  if (auto h = parseCombinedLine(line, b)) return LineHit{std::move(*h), false};
  return std::nullopt;
}

// Whether the line may hold a known crawler's name at all: most lines of a
// busy site's log are browsers, and this test is far cheaper than a pattern
// match or a JSON decode. Lines with escapes or non-ASCII bytes, whose text
// could name a crawler in a form this byte test does not see, always pass.
bool mayNameBot(std::string_view line, std::string& lower) {
  // The caller owns this buffer and passes it again for each line, which saves an allocation per
  // line. After an early return it is only partly filled, so its content means nothing outside
  // this function.
  lower.resize(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c >= 0x80 || c == '\\') return true;
    lower[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
  }
  std::string_view l = lower;
  for (const KnownBot& k : KnownBots)
    if (l.find(k.Needle) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// The returned pointer refers to the constant table, so it stays valid and is not to be freed.
const KnownBot* MatchBot(std::string_view userAgent) {
  if (userAgent.empty()) return nullptr;
  std::string lower = base::ToLower(userAgent);
  for (const KnownBot& k : KnownBots)
    if (lower.find(k.Needle) != std::string::npos) return &k;
  return nullptr;
}

// Hands out the front of the view and shortens it, so the call after the last byte returns 0, the
// end mark. The text is not copied and must outlive the source.
base::Result<size_t> StringSource::Read(char* buf, size_t n) {
  n = std::min(n, s_.size());
  std::memcpy(buf, s_.data(), n);
  s_.remove_prefix(n);
  return n;
}

base::Result<size_t> FdSource::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return size_t(got);
    // A signal that arrives before any data is no error; the read is simply repeated.
    if (errno == EINTR) continue;
    return base::Fail(std::string("read: ") + std::strerror(errno));
  }
}

base::Result<std::string> FileHashSHA256(Source& src) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return base::Fail("sha256: init failed");
  std::vector<char> buf(1 << 20);
  for (;;) {
    size_t n = TRY(src.Read(buf.data(), buf.size()));
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf.data(), n);
  }
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  return base::HexEncode(digest, len);
}

base::Result<size_t> CancellableSource::Read(char* buf, size_t n) {
  // The context is tested before each read, so a cancel takes effect at the next call and does not
  // interrupt a read already waiting.
  TRY(ctx_.Check());
  return inner_.Read(buf, n);
}

std::string Absolutize(std::string_view path, std::string_view baseAddress) { return absolutize(path, Base(baseAddress)); }

std::optional<LineHit> ParseLine(std::string_view line, std::string_view baseAddress) {
  return parseLine(line, Base(baseAddress));
}

base::Status ParseReader(Source& src, std::string_view baseAddress, ParseStats& stats,
                         const std::function<base::Status(Hit&)>& onHit,
                         const std::function<void(const ParseStats&)>& onProgress) {
  constexpr size_t kInitial = 64 << 10;
  constexpr int64_t kProgressEvery = 8 << 20;
  // Counts from an earlier run are dropped, so one object can be used again.
  stats = ParseStats{};
  Base b(baseAddress);
  std::vector<char> buf(kInitial);
  size_t start = 0, end = 0;  // unread bytes are buf[start, end)
  bool eof = false;
  int64_t jsonHits = 0, combinedHits = 0, nextProgress = kProgressEvery;
  std::string lower;

  auto handle = [&](std::string_view line) -> base::Status {
    ++stats.linesRead;
    std::string_view t = base::TrimSpace(line);
    if (t.empty() || t.front() == '#') return base::Ok();
    std::optional<LineHit> h;
    // A line that fails the cheap test counts as skipped, just like one that fails the full parse.
    if (mayNameBot(t, lower)) h = parseLine(t, b);
    if (!h) {
      ++stats.skipped;
      return base::Ok();
    }
    ++stats.hits;
    ++(h->json ? jsonHits : combinedHits);
    return onHit(h->hit);
  };

  for (;;) {
    // Every complete line in the buffer.
    size_t scan = start;
    while (const char* nl = static_cast<const char*>(std::memchr(buf.data() + scan, '\n', end - scan))) {
      size_t stop = size_t(nl - buf.data());
      // The stop > start test keeps an empty line from looking at the byte before it, which
      // belongs to the previous line or lies outside the buffer.
      size_t lineEnd = stop > start && buf[stop - 1] == '\r' ? stop - 1 : stop;
      // The line is a view into buf and is gone after the next move or resize, which is why a Hit
      // holds strings of its own.
      TRY(handle(std::string_view(buf.data() + start, lineEnd - start)));
      start = scan = stop + 1;
    }
    if (eof) {
      // The last line may lack a line feed; it is handled once the source has reported its end.
      if (end > start) {
        std::string_view last(buf.data() + start, end - start);
        if (last.ends_with('\r')) last.remove_suffix(1);
        TRY(handle(last));
      }
      break;
    }
    // The unfinished line moves to the front, so the buffer grows only when a single line fills
    // it.
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, end - start);
      end -= start;
      start = 0;
    }
    // Also makes sure that at least one byte is free below: a read of 0 bytes would look like the
    // end of the source. The size doubles from 64 KiB to 2 MiB in five steps.
    if (end == buf.size()) {
      if (buf.size() >= kMaxLineBytes)
        return base::Fail("read log: line " + std::to_string(stats.linesRead + 1) + " is longer than 2 MiB");
      buf.resize(std::min(buf.size() * 2, kMaxLineBytes));
    }
    auto n = src.Read(buf.data() + end, buf.size() - end);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) eof = true;
    end += *n;
    stats.bytesRead += int64_t(*n);
    if (onProgress && stats.bytesRead >= nextProgress) {
      onProgress(stats);
      nextProgress = stats.bytesRead + kProgressEvery;
    }
  }
  // JSON needs a strict majority: two hits of each form give "combined". Error returns leave
  // above, with the hint still empty.
  stats.formatHint = jsonHits > combinedHits ? "json" : combinedHits >= 1 ? "combined" : "unknown";
  return base::Ok();
}

base::Result<Parsed> ParseAll(std::string_view text, std::string_view baseAddress) {
  Parsed out;
  out.hits.reserve(256);
  StringSource src(text);
  TRY(ParseReader(src, baseAddress, out.stats, [&](Hit& h) -> base::Status {
    out.hits.push_back(std::move(h));
    return base::Ok();
  }));
  return out;
}

}  // namespace botlogs
