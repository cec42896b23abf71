// A small robots.txt reader: User-agent and Disallow lines only, and plain
// byte-for-byte prefix matching of an address's escaped path.
//
// The semantics are deliberately simple and are relied on by the crawl, the
// robots tester page and the AI-crawler report:
//  - every group whose User-agent token matches contributes its Disallow
//    values, in file order; a "*" token matches everyone, any other token
//    matches an agent text that contains it (both lower-cased);
//  - each User-agent line decides alone whether the following lines apply;
//    blank lines do not end a group;
//  - a comment after a value stays part of the value; "*" and "$" are plain
//    characters; Allow lines are ignored; an empty Disallow blocks nothing.
// Everything here is pure and cannot fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "urls/url.h"

namespace robots {

struct TestResult {
  bool Allowed = true;
  std::string Path;             // escaped path tested ("/" when empty)
  std::string MatchedDisallow;  // the value that blocked it; empty when allowed
  bool operator==(const TestResult&) const = default;
};

class Rules {
 public:
  // An absent address is allowed with empty Path.
  TestResult Test(const urls::URL* address) const;
  TestResult Test(const urls::URL& address) const { return Test(&address); }
  const std::vector<std::string>& disallowPaths() const { return disallowPaths_; }

 private:
  friend Rules Parse(std::string_view content, std::string_view userAgent);
  std::vector<std::string> disallowPaths_;
};

Rules Parse(std::string_view content, std::string_view userAgent);

// Test of Parse(content, userAgent) for the address; Allowed is true when the
// address may be fetched.
TestResult IsDisallowed(const urls::URL* address, std::string_view content, std::string_view userAgent);

// Turns what a user typed into the robots tester into an absolute address:
// blank gives none; a path ("/x?y") or a bare word is resolved against the
// site address (given "https" when it has no scheme); an address with a
// scheme is returned as it is. Parse errors come back unchanged.
base::Result<std::optional<urls::URL>> ResolveTestURL(std::string_view input, std::string_view siteURL);

}  // namespace robots
