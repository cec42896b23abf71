// Access-log lines of every format, read as crawler hits.
#include "botlogs/botlogs.h"

#include <gtest/gtest.h>

#include <string>

#include "base/timeutil.h"

namespace {

using botlogs::ParseAll;
using botlogs::ParseLine;

constexpr std::string_view kBase = "https://example.com/shop/";
const std::string kGoogleUA = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";

std::string combined(std::string_view request, std::string_view tail = "200 512",
                     std::string_view ua = "Mozilla/5.0 (compatible; GPTBot/1.0)") {
  return "203.0.113.9 - - [10/Oct/2000:13:55:36 -0700] \"" + std::string(request) + "\" " + std::string(tail) +
         " \"-\" \"" + std::string(ua) + "\"";
}

std::string ts(const botlogs::Hit& h) { return h.TS ? base::FormatRFC3339(*h.TS) : "none"; }

TEST(MatchBot, FirstRowWinsAndCaseIsIgnored) {
  struct Case {
    std::string ua;
    std::string id;  // "" for none
  };
  const Case cases[] = {
      {"Mozilla/5.0 (compatible; Googlebot/2.1) bingbot/2.0", "googlebot"},
      {"GPTBOT/1.0", "gptbot"},
      {"Mozilla/5.0 Perplexity-User/1.0", ""},
      {"PerplexityBot/1.0", "perplexity"},
      {"Bytespider", "bytespider"},
      {"Mozilla/5.0 (X11; Linux x86_64) Firefox/120", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto* bot = botlogs::MatchBot(c.ua);
    EXPECT_EQ(bot ? std::string(bot->ID) : "", c.id) << c.ua;
  }
  EXPECT_EQ(botlogs::MatchBot("PerplexityBot/1.0")->Label, "PerplexityBot");
}

TEST(ParseLine, CombinedFormat) {
  struct Case {
    std::string line;
    std::string path, url, ts;
    int status;
    int64_t bytes;
  };
  const Case cases[] = {
      {combined("GET /a?b=1 HTTP/1.1"), "/a?b=1", "https://example.com/a?b=1", "2000-10-10T20:55:36Z", 200, 512},
      // The request target is relative to the property's address.
      {combined("GET item/7 HTTP/1.0", "404 -"), "item/7", "https://example.com/shop/item/7", "2000-10-10T20:55:36Z",
       404, 0},
      // An empty target (method, two spaces, protocol) is the root.
      {combined("GET  HTTP/1.1", "301 12"), "/", "https://example.com/", "2000-10-10T20:55:36Z", 301, 12},
      // No protocol part; a size that is no number.
      {combined("HEAD /x", "200 lots"), "/x", "https://example.com/x", "2000-10-10T20:55:36Z", 200, 0},
      // An absolute target stays as it is.
      {combined("GET http://other.test/p HTTP/1.1"), "http://other.test/p", "http://other.test/p",
       "2000-10-10T20:55:36Z", 200, 512},
      // An unreadable time keeps the hit without a time.
      {"1.2.3.4 - - [yesterday] \"GET /t HTTP/1.1\" 500 1 \"-\" \"GPTBot\"", "/t", "https://example.com/t", "none",
       500, 1},
      {"1.2.3.4 - - [31/Feb/2024:10:00:00 +0000] \"GET /t HTTP/1.1\" 200 1 \"-\" \"GPTBot\"", "/t",
       "https://example.com/t", "none", 200, 1},
      // Years the clock type cannot hold (it overflowed before) read as no time.
      {"1.2.3.4 - - [01/Jan/0001:00:00:00 +0000] \"GET /t HTTP/1.1\" 200 1 \"-\" \"GPTBot\"", "/t",
       "https://example.com/t", "none", 200, 1},
      {"1.2.3.4 - - [31/Dec/9999:23:59:59 -0100] \"GET /t HTTP/1.1\" 200 1 \"-\" \"GPTBot\"", "/t",
       "https://example.com/t", "none", 200, 1},
      // A one-digit hour, a lower-case month, a fraction and a positive zone.
      {"1.2.3.4 - - [01/may/2024:9:00:00.250 +0200] \"GET / HTTP/2.0\" 200 0 \"-\" \"GPTBot\" extra fields",
       "/", "https://example.com/", "2024-05-01T07:00:00Z", 200, 0},
  };
  for (const auto& c : cases) {
    auto got = ParseLine(c.line, kBase);
    ASSERT_TRUE(got) << c.line;
    EXPECT_FALSE(got->json);
    EXPECT_EQ(got->hit.Path, c.path) << c.line;
    EXPECT_EQ(got->hit.URL, c.url) << c.line;
    EXPECT_EQ(ts(got->hit), c.ts) << c.line;
    EXPECT_EQ(got->hit.Status, c.status) << c.line;
    EXPECT_EQ(got->hit.Bytes, c.bytes) << c.line;
    EXPECT_EQ(got->hit.ResponseMs, 0);
    EXPECT_EQ(got->hit.BotID, "gptbot");
  }
}

TEST(ParseLine, LinesThatAreNoHit) {
  const std::string lines[] = {
      // Ends after the size: no user agent to match.
      "203.0.113.9 - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.1\" 200 512",
      combined("GET / HTTP/1.1", "200 1", "Mozilla/5.0 Firefox/120"),
      "not a log line at all, GPTBot",
      // JSON without any path.
      R"({"user_agent": "GPTBot/1.0", "status": 200})",
      R"({"user_agent": "GPTBot/1.0", "path": "   "})",
      R"(["GPTBot", "/a"])",
  };
  for (const auto& l : lines) EXPECT_FALSE(ParseLine(l, kBase)) << l;
}

TEST(ParseLine, JSONFormats) {
  struct Case {
    std::string line;
    std::string path, url, ts;
    int status;
    int64_t ms, bytes;
    std::string bot;
  };
  const Case cases[] = {
      // Cloudflare fields; nanosecond-free RFC 3339 time.
      {R"({"ClientRequestUserAgent":"GPTBot/1.0","ClientRequestPath":"/p","EdgeResponseStatus":200,"OriginResponseTime":35,"EdgeResponseBytes":900,"EdgeStartTimestamp":"2024-05-01T10:00:00Z"})",
       "/p", "https://example.com/p", "2024-05-01T10:00:00Z", 200, 35, 900, "gptbot"},
      // A nested httpRequest object with an absolute address on another host:
      // only its path and query are kept.
      {R"({"httpRequest":{"userAgent":"ClaudeBot/1.0","requestUrl":"https://cdn.other.test/x/y?z=1"},"timestamp":"2024-05-01T10:00:00.123456Z"})",
       "/x/y?z=1", "https://example.com/x/y?z=1", "2024-05-01T10:00:00Z", 0, 0, 0, "claudebot"},
      // A whole request line is split for GET, HEAD and POST.
      {R"({"ua":"CCBot/2.0","request":"GET /a?b=1 HTTP/1.1","status":"404","time":1700000000})", "/a?b=1",
       "https://example.com/a?b=1", "2023-11-14T22:13:20Z", 404, 0, 0, "ccbot"},
      {R"({"ua":"CCBot/2.0","request":"PUT /a HTTP/1.1","time":1700000000000})", "PUT /a HTTP/1.1",
       "https://example.com/shop/PUT%20/a%20HTTP/1.1", "2023-11-14T22:13:20Z", 0, 0, 0, "ccbot"},
      // A text status that is no number ends the search at 0; null falls through.
      {R"({"userAgent":"Bytespider","uri":"/s","status":"n/a","statusCode":200,"@timestamp":"2024-05-01 10:00:00"})",
       "/s", "https://example.com/s", "2024-05-01T10:00:00Z", 0, 0, 0, "bytespider"},
      {R"({"userAgent":"Bytespider","uri":"/s","status":null,"statusCode":200.9,"duration_ms":"12","bytes":"x"})", "/s",
       "https://example.com/s", "none", 200, 12, 0, "bytespider"},
      // Times out of the clock type's range, as text, seconds or milliseconds,
      // leave the hit without a time.
      {R"({"ua":"CCBot/2.0","uri":"/o","time":"0188-10-10T13:55:36Z"})", "/o", "https://example.com/o", "none", 0, 0,
       0, "ccbot"},
      {R"({"ua":"CCBot/2.0","uri":"/o","@timestamp":"9999-01-01 00:00:00"})", "/o", "https://example.com/o", "none",
       0, 0, 0, "ccbot"},
      {R"({"ua":"CCBot/2.0","uri":"/o","time":-1e15})", "/o", "https://example.com/o", "none", 0, 0, 0, "ccbot"},
      {R"({"ua":"CCBot/2.0","uri":"/o","time":9e18})", "/o", "https://example.com/o", "none", 0, 0, 0, "ccbot"},
      // nginx-style names; a number as a path is printed without decimals.
      {R"({"http_user_agent":"AI2Bot/1.0","request_uri":7.5,"body_bytes_sent":42,"datetime":"garbage"})", "8",
       "https://example.com/shop/8", "none", 0, 0, 42, "ai2bot"},
  };
  for (const auto& c : cases) {
    auto got = ParseLine(c.line, kBase);
    ASSERT_TRUE(got) << c.line;
    EXPECT_TRUE(got->json);
    EXPECT_EQ(got->hit.Path, c.path) << c.line;
    EXPECT_EQ(got->hit.URL, c.url) << c.line;
    EXPECT_EQ(ts(got->hit), c.ts) << c.line;
    EXPECT_EQ(got->hit.Status, c.status) << c.line;
    EXPECT_EQ(got->hit.ResponseMs, c.ms) << c.line;
    EXPECT_EQ(got->hit.Bytes, c.bytes) << c.line;
    EXPECT_EQ(got->hit.BotID, c.bot) << c.line;
  }
}

TEST(ParseLine, BraceLineThatIsNoJSONIsTriedAsCombined) {
  std::string line = "{bad 1.2.3.4 - [10/Oct/2000:13:55:36 -0700] \"GET /q HTTP/1.1\" 200 5 \"-\" \"GPTBot\"";
  auto got = ParseLine(line, kBase);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->json);
  EXPECT_EQ(got->hit.Path, "/q");
}

TEST(Absolutize, BaseAddresses) {
  struct Case {
    std::string path, base, want;
  };
  const Case cases[] = {
      {"/a", "https://example.com/x/y", "https://example.com/a"},
      {"  ", "https://example.com/x/y", "https://example.com/"},
      {"b/../c", "https://example.com/x/y", "https://example.com/x/c"},
      {"HTTPS://other/a", "https://example.com", "https://other/a"},
      // Without a usable base the path stays relative.
      {"/a", "example.com", "/a"},
      {"/a", "http://[::1", "/a"},
      // A path that is no URL reference is joined to the base's host.
      {"/%zz", "http://example.com:8080/", "http://example.com:8080/%zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(botlogs::Absolutize(c.path, c.base), c.want) << c.path << " " << c.base;
}

TEST(ParseReader, CountsLinesHitsAndSkipsAndPicksTheFormat) {
  std::string json = R"({"ua":"GPTBot","path":"/j"})";
  std::string comb = combined("GET /c HTTP/1.1");
  struct Case {
    std::string name, text;
    int64_t lines, hits, skipped;
    std::string hint;
  };
  const Case cases[] = {
      {"comments only", "# a\n   # b\n\n \t\n", 4, 0, 0, "unknown"},
      {"tie is combined", json + "\n" + json + "\n" + json + "\n" + comb + "\n" + comb + "\n" + comb + "\n", 6, 6, 0,
       "combined"},
      {"more json", json + "\n" + json + "\n" + json + "\n" + json + "\n" + comb + "\n" + comb + "\n" + comb, 7, 7, 0,
       "json"},
      {"crlf and a last line without end", comb + "\r\nnoise\r\n" + json, 3, 2, 1, "combined"},
      {"browsers only", combined("GET / HTTP/1.1", "200 1", "Firefox") + "\n", 1, 0, 1, "unknown"},
      {"empty", "", 0, 0, 0, "unknown"},
  };
  for (const auto& c : cases) {
    auto got = ParseAll(c.text, kBase);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->stats.linesRead, c.lines) << c.name;
    EXPECT_EQ(got->stats.hits, c.hits) << c.name;
    EXPECT_EQ(int64_t(got->hits.size()), c.hits) << c.name;
    EXPECT_EQ(got->stats.skipped, c.skipped) << c.name;
    EXPECT_EQ(got->stats.formatHint, c.hint) << c.name;
  }
}

TEST(ParseReader, LineLongerThanTheLimitStopsTheReading) {
  std::string hit = combined("GET /ok HTTP/1.1") + "\n";
  // The longest line that fits: its bytes and the line end make 2 MiB.
  std::string fits = hit + std::string(botlogs::kMaxLineBytes - 1, 'x') + "\n" + hit;
  auto ok = ParseAll(fits, kBase);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->stats.hits, 2);
  EXPECT_EQ(ok->stats.skipped, 1);

  std::string tooLong = hit + std::string(botlogs::kMaxLineBytes, 'x') + "\n" + hit;
  botlogs::StringSource src(tooLong);
  botlogs::ParseStats stats;
  int handed = 0;
  auto st = botlogs::ParseReader(src, kBase, stats, [&](botlogs::Hit&) -> base::Status {
    ++handed;
    return base::Ok();
  });
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("longer than 2 MiB"), std::string::npos) << st.error().message();
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(stats.hits, 1);
  EXPECT_EQ(stats.formatHint, "");
}

TEST(ParseReader, EscapedOrNonASCIICrawlerNamesAreStillFound) {
  // The cheap pre-test on raw bytes must not hide a crawler named through a
  // JSON escape or after a non-ASCII character.
  std::string text = R"({"ua":"G\u0050TBot/1.0","path":"/esc"})"
                     "\n"
                     "1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] \"GET /\xC3\xA9 HTTP/1.1\" 200 1 \"-\" \"\xC3\xA9 ClaudeBot\"\n";
  auto got = ParseAll(text, kBase);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->hits.size(), 2u);
  EXPECT_EQ(got->hits[0].BotID, "gptbot");
  EXPECT_EQ(got->hits[1].BotID, "claudebot");
}

TEST(FileHash, DigestOfTheWholeStream) {
  botlogs::StringSource abc("abc");
  EXPECT_EQ(botlogs::FileHashSHA256(abc).value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
