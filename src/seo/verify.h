// The on-page SEO rules: one page record in, its findings out, in a fixed
// order. Verify runs all 27 rules; the rule functions below run groups of
// them on single fields so that callers with partial records (the stub
// records of failed fetches, tools registered late by page scripts) can use
// them alone. Lengths are counted in code points after trimming Unicode white
// space; words are runs of non-white-space characters. Everything here is
// pure and never fails: unparsable input gives no finding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "html/dom.h"
#include "models/result.h"
#include "urls/url.h"

namespace seo {

using Issues = std::vector<models::VerificationIssue>;

// Every rule, in this order: meta, Open Graph, Twitter card, content, HTTP,
// h1, canonical, JSON-LD, image alts, icon, X-Robots-Tag, compression,
// robots.txt, registered tools.
Issues Verify(const models::Result& r);
// The same with r.HTML already parsed: doc is that parse, null for a blank page.
Issues Verify(const models::Result& r, const html::Document* doc);

// Title: missing, under 30, over 60 characters; then description: missing,
// under 120, over 160 characters.
Issues VerifyMeta(std::string_view title, std::string_view description);
// og:title, og:description, og:image each missing; no findings without a value.
Issues VerifyOpenGraph(const models::OpenGraph* og);
// twitter:card missing; no findings without a value.
Issues VerifyTwitterCard(const models::TwitterGraph* tw);
// Fewer than 300 words.
Issues VerifyContent(std::string_view text);
// A status other than 0 (no response) and 200; more than 2 redirects; more
// than 2000 ms.
Issues VerifyHTTP(int64_t statusCode, int64_t redirectCount, int64_t responseTimeMs);
// No h1, or more than one.
Issues VerifyH1(int64_t h1Count);
// Missing, unparsable, on the www/apex twin host, or naming another page.
Issues VerifyCanonical(std::string_view canonical, std::string_view pageURL);
// No finding only for a non-empty list.
Issues VerifyJSONLD(const base::json::Value& jsonld);
// One finding counting the img elements without a non-blank alt.
Issues VerifyImageAlts(std::string_view html);
// No link element with an icon rel and an href.
Issues VerifyIcon(std::string_view html);
// The indexing and following tokens the header holds.
Issues VerifyXRobotsTag(std::string_view header);
// No content encoding on the response.
Issues VerifyCompression(std::string_view contentEncoding);
// The address is disallowed by robots.txt.
Issues VerifyRobots(bool robotsDisallowed);
// One finding per tool without a description, in list order.
Issues VerifyWebMCP(const std::vector<models::WebMCPTool>& tools);

// The comparison key of an address for canonical checks: lower-cased host
// without port, then the escaped path ("/" when empty; longer paths lose
// their trailing slashes). Scheme, user, query and fragment do not count.
std::string canonicalKey(const urls::URL& u);
// True when both addresses have the same path and their hosts differ only by
// a leading "www.".
bool isWWWApexHostVariant(const urls::URL* a, const urls::URL* b);

}  // namespace seo
