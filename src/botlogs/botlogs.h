// Web-server access logs read as a stream of crawler requests.
//
// Two line formats: the combined log format of nginx and Apache, and one JSON
// object per line (Cloudflare log fields, a nested "httpRequest" object, or
// the field names nginx-style JSON logs use). Only requests whose user agent
// names one of the known crawlers become hits; every other non-blank,
// non-comment line is counted as skipped.
//
// The reader never holds the file: lines are read into a buffer that starts
// at 64 KiB and grows only for long lines, up to 2 MiB; a longer line stops
// the reading with an error. Hits are handed to a callback one at a time.
// Everything here is stateless and safe to use from any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timeutil.h"

namespace botlogs {

struct KnownBot {
  std::string_view ID;      // stored key
  std::string_view Label;   // display name
  std::string_view Needle;  // lower-case text looked for in the lower-cased user agent
};

// In matching and report order: the first row whose needle occurs wins.
inline constexpr std::array<KnownBot, 8> KnownBots = {{
    {"googlebot", "Googlebot", "googlebot"},
    {"bingbot", "Bingbot", "bingbot"},
    {"gptbot", "GPTBot", "gptbot"},
    {"claudebot", "ClaudeBot", "claudebot"},
    {"perplexity", "PerplexityBot", "perplexitybot"},
    {"ccbot", "CCBot", "ccbot"},
    {"ai2bot", "AI2Bot", "ai2bot"},
    {"bytespider", "Bytespider", "bytespider"},
}};

// The row whose needle occurs in userAgent (any letter case), or nullptr.
const KnownBot* MatchBot(std::string_view userAgent);

// One request of a known crawler.
struct Hit {
  std::optional<base::SysTime> TS;  // absent when the line gives no readable time
  std::string BotID;
  std::string BotLabel;
  std::string Path;  // as found on the line, "/" when empty
  std::string URL;   // Path made absolute against the property's address
  int Status = 0;    // 0 when unknown
  int64_t ResponseMs = 0;
  int64_t Bytes = 0;
  std::string RawUA;
};

// A stream of bytes: Read fills up to n bytes and returns how many (0 at the end).
class Source {
 public:
  virtual ~Source() = default;
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
};

class StringSource : public Source {
 public:
  explicit StringSource(std::string_view s) : s_(s) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string_view s_;
};

// Reads an open file descriptor (not owned) from its current offset.
class FdSource : public Source {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  int fd_;
};

// 64 lower-case hex digits of the SHA-256 of everything src yields, or its
// read error.
base::Result<std::string> FileHashSHA256(Source& src);

// Passes another source's bytes on until a context is done; from then on
// every read fails with the context's error, so a long read of a file ends
// at a cancel.
class CancellableSource : public Source {
 public:
  CancellableSource(Source& inner, const base::Context& ctx) : inner_(inner), ctx_(ctx) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  Source& inner_;
  base::Context ctx_;
};

inline constexpr size_t kMaxLineBytes = size_t(2) << 20;  // a line and its line end

struct ParseStats {
  int64_t linesRead = 0;  // blank and comment lines included
  int64_t hits = 0;
  int64_t skipped = 0;
  int64_t bytesRead = 0;
  std::string formatHint;  // "json", "combined" or "unknown"; empty after a read error
};

// Reads src line by line and hands each hit, in file order, to onHit; a
// failing onHit stops the reading and its error is returned. onProgress, when
// set, is called every few mebibytes with the counts so far. A read error
// (a line longer than kMaxLineBytes included) is returned with stats holding
// what was gathered before it.
base::Status ParseReader(Source& src, std::string_view baseAddress, ParseStats& stats,
                         const std::function<base::Status(Hit&)>& onHit,
                         const std::function<void(const ParseStats&)>& onProgress = nullptr);

// The same, collecting the hits (for small inputs).
struct Parsed {
  std::vector<Hit> hits;
  ParseStats stats;
};
base::Result<Parsed> ParseAll(std::string_view text, std::string_view baseAddress);

// One line on its own (already trimmed, not blank, not a comment): the hit
// and whether it came from the JSON form, or nothing.
struct LineHit {
  Hit hit;
  bool json = false;
};
std::optional<LineHit> ParseLine(std::string_view line, std::string_view baseAddress);

// The request target made absolute against the base address (see the .cpp).
std::string Absolutize(std::string_view path, std::string_view baseAddress);

}  // namespace botlogs
