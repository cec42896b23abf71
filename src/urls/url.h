// The one address type of the program: parsing, writing and resolving URLs.
//
// Every address the program reads (page addresses, links, redirects, canonical
// and hreflang targets, sitemap entries, analytics rows) goes through this type;
// nothing else parses addresses by hand. Its behaviour is the one of Go's
// net/url package, field for field, because stored addresses and the keys
// built from them must come out byte for byte the same:
//
//   * Parse splits scheme ":" ["//" [userinfo "@"] host [":" port]] path
//     ["?" query] ["#" fragment]. The scheme is lower-cased and nothing else is
//     changed: the host keeps its case, a default port stays, dot segments are
//     not removed, the query stays exactly as written (a lone "?" is kept through
//     ForceQuery). Path and fragment are decoded into Path and Fragment; the text
//     as written is kept in RawPath / RawFragment only when it differs from the
//     standard escaping of the decoded text.
//   * Parse fails (ErrorKind::Invalid, text like Go's: parse "<addr>": <why>)
//     for a control character (bytes below 0x20 and 0x7F) anywhere, an address
//     that begins with ":", a port that is not all digits, a host holding a
//     space or another character that hosts cannot carry, brackets that lack
//     their "]" or hold anything but an IPv6 address, an invalid percent-escape
//     (also in the fragment), bad user information, and a relative reference
//     whose first segment holds a ":".
//     Spaces in the path or query are accepted (they are written as %20 in the
//     path and left alone in the query).
//   * String writes the parts back in order. The path comes from EscapedPath:
//     RawPath while it is a valid escaping of Path (so "%2F", "|" and "^"
//     survive while the path is untouched, as browsers send them), otherwise
//     Path in its standard escaping. Code that
//     edits Path and leaves RawPath alone therefore gets the standard form, which
//     is what the address helpers rely on.
//   * ResolveReference resolves a reference against a base address as RFC 3986
//     section 5 says, removing "." and ".." segments from the merged path.
//
// Values are plain data: copy them freely, use them from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace urls {

// User name and optional password of an address, decoded.
struct Userinfo {
  std::string Username;
  std::string Password;
  bool PasswordSet = false;

  // "name" or "name:password", each part escaped for user information.
  std::string String() const;
  bool operator==(const Userinfo&) const = default;
};

// Decoded query parameters: each key with its values in the order they came.
// Keys are kept sorted by bytes, so Encode writes them in that order.
class Values {
 public:
  // The first value of key, or "".
  std::string Get(std::string_view key) const;
  // Replaces all values of key by value.
  void Set(std::string_view key, std::string_view value);
  // Appends value to key's values.
  void Add(std::string_view key, std::string_view value);
  void Del(std::string_view key);
  bool Has(std::string_view key) const;
  // All values of key (empty when absent).
  const std::vector<std::string>& All(std::string_view key) const;
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  const std::map<std::string, std::vector<std::string>, std::less<>>& map() const { return map_; }

  // "k=v&k2=v2" with keys in byte order and both sides QueryEscape'd; "" when empty.
  std::string Encode() const;
  bool operator==(const Values&) const = default;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> map_;
};

struct URL {
  std::string Scheme;            // lower case, without ":"
  std::string Opaque;            // the rest of "scheme:rest" when rest does not start with "/"
  std::optional<Userinfo> User;  // present when the authority held "@"
  std::string Host;              // host or host:port as written (IPv6 with brackets), decoded
  std::string Path;              // decoded path
  std::string RawPath;           // path as written, when it differs from EscapedPath's standard form
  bool OmitHost = false;         // "scheme:/path": no "//" to write back
  bool ForceQuery = false;       // a "?" with nothing after it
  std::string RawQuery;          // query as written, without "?"
  std::string Fragment;          // decoded fragment, without "#"
  std::string RawFragment;       // fragment as written, when it differs from the standard form

  // The address text (see the file comment).
  std::string String() const;
  // String with any password replaced by "xxxxx"; for logs.
  std::string Redacted() const;
  // The path as written into String.
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // Host without port and without the brackets of an IPv6 literal. The text
  // after the last ":" counts as a port when it is empty or all digits.
  std::string Hostname() const;
  // The port digits, or "".
  std::string Port() const;
  // True when the address has a scheme.
  bool IsAbs() const { return !Scheme.empty(); }
  // The query decoded leniently: malformed pairs are skipped.
  Values Query() const;
  // Escaped path (or "/") and query, or the opaque part: what an HTTP request line carries.
  std::string RequestURI() const;

  // This address with ref resolved against it; the result's path has its
  // dot segments removed.
  URL ResolveReference(const URL& ref) const;
  // Parses ref and resolves it against this address.
  base::Result<URL> Parse(std::string_view ref) const;

  // Sets Path and RawPath from an escaped path; fails on an invalid escape.
  base::Status SetPath(std::string_view escaped);
  // Sets Fragment and RawFragment from an escaped fragment.
  base::Status SetFragment(std::string_view escaped);

  bool operator==(const URL&) const = default;
};

// Parses an absolute address or a relative reference (see the file comment).
base::Result<URL> Parse(std::string_view raw);
// Parse as browsers read a path and a fragment: a "%" that does not start an
// escape is a percent sign, kept and written back as it came ("/50%-off"
// stays "/50%-off"); a host's escaped letters, digits and the bytes a host
// may hold as they are are decoded ("%65xample.com" is example.com).
// Everything else is as strict as Parse.
base::Result<URL> ParseLenient(std::string_view raw);
// Parses an address from an HTTP request line: absolute, or an absolute path;
// no fragment is recognised.
base::Result<URL> ParseRequestURI(std::string_view raw);

// Decodes "a=1&b=2"; fails with the first malformed pair (a ";" in a pair, a
// bad escape). ParseQueryInto keeps every good pair and reports the first fault.
base::Result<Values> ParseQuery(std::string_view query);
std::optional<base::Error> ParseQueryInto(Values& out, std::string_view query);

// Escapes s for one path segment ("/" escaped).
std::string PathEscape(std::string_view s);
// Escapes s for a query key or value (space as "+").
std::string QueryEscape(std::string_view s);
base::Result<std::string> PathUnescape(std::string_view s);
// Decodes a query key or value ("+" as space).
base::Result<std::string> QueryUnescape(std::string_view s);

}  // namespace urls
