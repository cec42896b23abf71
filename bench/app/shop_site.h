// A generated site built as a shop and a magazine are, for the benchmarks of
// the read-side views: every hundred pages hold
//
//   0-3    category listings, paginated (/shop/<cat>/, /shop/<cat>/page/N/)
//   4-43   products (/p/<cat>-<word>-N), Product JSON-LD
//   44-55  colour variants of products (/p/...-N/<colour>), canonical to it
//   56-61  print copies of products (/p/...-N/print), canonical to it, half
//          of them noindex
//   62-79  magazine posts (/magazine/<word>-N/), Article JSON-LD; a third
//          are reached through a link without the trailing slash and its
//          redirect
//   80-91  German versions of the first twelve posts (/de/magazin/...):
//          hreflang both ways for eight, one-way (only the English page
//          names the German one) for four; three more English posts name a
//          German page that was never published
//   92-97  tag pages, paginated (/tag/<word>/, /tag/<word>/page/N/), a fifth
//          with a canonical to a page that answers 404
//   98     a discontinued product answering 404
//   99     a collection reached through a chain of two 301s from old
//          addresses, which other pages still link to
//
// About twelve links a page (navigation, listing to products, related
// products, posts to tags and products, pagination), some of them to
// query-string addresses (search, sort, cart) that robots.txt disallows, so
// they are never crawled. An eighth of the product and article pages carry
// JSON-LD that fails validation (about 12 % of all pages). The sitemap is an
// index of sitemaps of 5,000 addresses each, listing the products, posts,
// listings' first pages, the 404s and two archived addresses a hundred pages
// that no page links to and the crawl never found.
//
// The findings are the real on-page and header rules' over the generated
// record; the header rules give warnings and notes only, so a list of
// security errors is empty.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "models/result.h"
#include "seo/links.h"
#include "security/security.h"
#include "seo/verify.h"

namespace shopsite {

inline const char* const kCategories[] = {"lamps", "chairs",  "tables", "rugs",   "mirrors", "shelves", "beds",
                                          "sofas", "clocks",  "vases",  "prints", "towels",  "plates",  "cups",
                                          "knives", "pillows", "desks", "stools", "bowls",   "baskets"};
inline const char* const kWords[] = {"harbour", "linen",  "oak",    "brass", "walnut", "coastal", "nordic", "velvet",
                                     "marble",  "copper", "willow", "slate", "amber",  "cedar",   "ivory",  "indigo"};
inline const char* const kColours[] = {"red", "blue", "green", "black", "white", "sand"};
inline const char* const kGerman[] = {"Leuchte", "Stuhl", "Tisch", "Teppich", "Spiegel", "Regal", "Bett", "Sofa"};

inline constexpr const char* kRobots =
    "User-agent: *\nDisallow: /*?\nDisallow: /cart\n\nUser-agent: GPTBot\nDisallow: /magazine/\n";
inline constexpr int kPerSitemap = 5000;

inline int kindOf(int n) { return n % 100; }
inline int blockOf(int n) { return n / 100; }
inline int at(int block, int k, int pages) { return (block * 100 + k) % pages; }

inline std::string listingPath(int idx) {
  const int page = idx / 20 + 1;
  const std::string base = std::string("/shop/") + kCategories[idx % 20] + "/";
  return page == 1 ? base : base + "page/" + std::to_string(page) + "/";
}

inline std::string tagPath(int idx) {
  const int page = idx / 16 + 1;
  const std::string base = std::string("/tag/") + kWords[idx % 16] + "/";
  return page == 1 ? base : base + "page/" + std::to_string(page) + "/";
}

inline std::string productPath(int n) {
  return std::string("/p/") + kCategories[(n / 7) % 20] + "-" + kWords[n % 16] + "-" + std::to_string(n);
}

inline std::string postPath(int n) { return std::string("/magazine/") + kWords[(n / 3) % 16] + "-" + std::to_string(n) + "/"; }
inline std::string germanPath(int english) {
  return std::string("/de/magazin/") + kWords[(english / 3) % 16] + "-" + std::to_string(english) + "/";
}

// The product a variant (44-55) or print copy (56-61) belongs to.
inline int variantBase(int n) { return blockOf(n) * 100 + 4 + (kindOf(n) - 44) * 3; }
inline int printBase(int n) { return blockOf(n) * 100 + 5 + (kindOf(n) - 56) * 6; }

inline std::string Path(int n) {
  if (n == 0) return "/";
  const int k = kindOf(n), b = blockOf(n);
  if (k < 4) return listingPath(b * 4 + k);
  if (k < 44) return productPath(n);
  if (k < 56) return productPath(variantBase(n)) + "/" + kColours[k % 6];
  if (k < 62) return productPath(printBase(n)) + "/print";
  if (k < 80) return postPath(n);
  if (k < 92) return germanPath(n - 18);
  if (k < 98) return tagPath(b * 6 + (k - 92));
  if (k == 98) return "/p/discontinued-" + std::to_string(n);
  return std::string("/collections/") + kWords[n % 16] + "-" + std::to_string(n) + "/";
}

inline std::string URL(int n, const std::string& host) { return "https://" + host + Path(n); }
inline int Status(int n) { return kindOf(n) == 98 ? 404 : 200; }
inline bool isProduct(int n) { return kindOf(n) >= 4 && kindOf(n) < 62; }
inline bool isPost(int n) { return kindOf(n) >= 62 && kindOf(n) < 92; }
// A post reached by a link without its trailing slash.
inline bool slashRedirected(int n) { return kindOf(n) >= 62 && kindOf(n) < 80 && n % 3 == 0; }

inline std::string productJSONLD(int n, bool valid) {
  if (!valid)  // no name, offers as text, a rating out of range
    return R"([{"@context":"https://schema.org","@type":"Product","sku":"S-)" + std::to_string(n) +
           R"(","offers":"from 9.99","aggregateRating":{"@type":"AggregateRating","ratingValue":"seven"}}])";
  return R"([{"@context":"https://schema.org","@type":"Product","name":"Item )" + std::to_string(n) +
         R"(","sku":"S-)" + std::to_string(n) +
         R"(","brand":{"@type":"Brand","name":"Harbour Home"},"offers":{"@type":"Offer","price":")" +
         std::to_string(9 + n % 90) + R"(.99","priceCurrency":"EUR","availability":"https://schema.org/InStock"}},)" +
         R"({"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[{"@type":"ListItem","position":1,"name":"Shop","item":"https://x.example/shop/"}]}])";
}

inline std::string articleJSONLD(int n, bool valid, const char* lang) {
  if (!valid)  // no headline, an author as a number, a date that is no date
    return R"([{"@context":"https://schema.org","@type":"Article","author":)" + std::to_string(n) +
           R"(,"datePublished":"last spring","inLanguage":")" + lang + R"("}])";
  return R"([{"@context":"https://schema.org","@type":"Article","headline":"Post )" + std::to_string(n) +
         R"(","author":{"@type":"Person","name":"Ada Beacon"},"datePublished":"2026-0)" + std::to_string(1 + n % 9) +
         R"(-1)" + std::to_string(n % 10) + R"(","inLanguage":")" + lang + R"("}])";
}

inline models::Result Record(int n, int pages, const std::string& host) {
  models::Result r;
  const int k = kindOf(n), b = blockOf(n);
  r.URL = URL(n, host);
  r.StatusCode = Status(n);
  r.ResponseTimeMs = 60 + n % 700;
  r.ContentEncoding = "gzip";
  uint32_t h = static_cast<uint32_t>(n) * 2654435761u;
  int words = 120;  // listings and tags are thin
  if (isProduct(n)) words = 220 + n % 120;
  if (isPost(n)) words = 700 + n % 400;
  if (k == 98) words = 40;
  std::string text;
  for (int w = 0; w < words; ++w) {
    text += kWords[((h >> (w % 24)) + w) % 16];
    text += ' ';
  }
  const std::string subject = std::string(kCategories[(n / 7) % 20]) + " " + kWords[n % 16];
  if (n == 0)
    r.Title = "Harbour Home: furniture and the magazine";
  else if (k < 4)
    r.Title = std::string("Shop ") + kCategories[(b * 4 + k) % 20];  // pages 2.. repeat the first page's title
  else if (k < 62)
    r.Title = "The " + subject + " " + std::to_string(k < 44 ? n : k < 56 ? variantBase(n) : printBase(n));
  else if (k < 80)
    r.Title = "How to style " + subject + " at home, issue " + std::to_string(n);
  else if (k < 92)
    r.Title = std::string("So wohnt man mit ") + kGerman[n % 8] + " " + std::to_string(n - 18);
  else if (k < 98)
    r.Title = std::string("Tagged ") + kWords[(b * 6 + k - 92) % 16];
  else
    r.Title = "Not found";
  if (k != 98 && n % 9 != 4)
    r.Description = "Everything about " + subject + " from the Harbour Home shop and magazine, with prices, care "
                    "notes and ideas for every room of the house, " + std::to_string(n);
  r.Text = text;
  r.HTML = "<!doctype html><html lang=\"" + std::string(k >= 80 && k < 92 ? "de" : "en") + "\"><head><title>" +
           r.Title + "</title><link rel=\"icon\" href=\"/favicon.ico\"></head><body><nav>Shop Magazine</nav><h1>" +
           r.Title + "</h1><p>" + text + "</p><p>" + text.substr(0, std::min<size_t>(text.size(), 2500)) +
           "</p><img src=\"/i/" + std::to_string(n) + ".jpg\"" + (n % 4 ? " alt=\"photo\"" : "") +
           "><footer>Harbour Home</footer></body></html>";
  r.H1Count = k == 98 ? 0 : 1;
  r.WordCount = words;
  r.ImageCount = 1;
  r.ExternalLinksCount = n % 5;
  if (k == 99) {
    r.RedirectCount = 2;
    r.RedirectChain = {"https://" + host + "/old/collection-" + std::to_string(n),
                       "https://" + host + "/archive/c/" + std::to_string(n)};
  } else if (slashRedirected(n)) {
    r.RedirectCount = 1;
    std::string bare = r.URL;
    bare.pop_back();
    r.RedirectChain = {bare};
  }
  r.CanonicalURL = r.URL;
  if (k >= 44 && k < 56) r.CanonicalURL = URL(variantBase(n), host);
  if (k >= 56 && k < 62) {
    r.CanonicalURL = URL(printBase(n), host);
    if (k % 2) r.XRobotsTag = "noindex";
  }
  if (k >= 92 && k < 98 && (b * 6 + k) % 5 == 0) r.CanonicalURL = URL(at(b, 98, pages), host);
  // Print copies and a third of the variants say what their product says.
  if (k >= 56 && k < 62)
    r.ContentHash = "h-" + std::to_string(printBase(n));
  else if (k >= 44 && k < 56 && k % 3 == 0)
    r.ContentHash = "h-" + std::to_string(variantBase(n));
  else
    r.ContentHash = "h-" + std::to_string(n);
  const bool valid = n % 8 != 0;
  if (n == 0)
    r.JSONLD = base::json::Parse(R"([{"@context":"https://schema.org","@type":"Organization","name":"Harbour Home",)"
                                 R"("url":"https://x.example/"},{"@context":"https://schema.org","@type":"WebSite",)"
                                 R"("name":"Harbour Home"}])")
                   .value();
  else if (k >= 4 && k < 56)
    r.JSONLD = base::json::Parse(productJSONLD(n, valid)).value();
  else if (k >= 62 && k < 92)
    r.JSONLD = base::json::Parse(articleJSONLD(n, valid, k < 80 ? "en" : "de")).value();
  else if (k < 4)
    r.JSONLD = base::json::Parse(R"([{"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[]}])")
                   .value();
  r.OpenGraph.Title = r.Title;
  if (n % 3) r.OpenGraph.Description = r.Description;
  // Alternates: English posts 62-73 name their German version, which names
  // them back for 80-87 only; 74-76 name a German page never published.
  if (k >= 62 && k < 74)
    r.HreflangLinks = {{"en", r.URL}, {"de", URL(n + 18, host)}, {"x-default", r.URL}};
  else if (k >= 74 && k < 77)
    r.HreflangLinks = {{"en", r.URL}, {"de", "https://" + host + germanPath(n)}};
  else if (k >= 80 && k < 88)
    r.HreflangLinks = {{"de", r.URL}, {"en", URL(n - 18, host)}, {"x-default", URL(n - 18, host)}};
  r.SEOVerificationErrors = seo::Verify(r);
  // The headers a shop behind a common stack sends; the real checks give
  // six to eight findings a page, none of them an error.
  r.SecurityHeaders = {{"Server", "nginx/1.24.0"}, {"X-Powered-By", "PHP/8.2.7"}};
  if (n % 2) r.SecurityHeaders["Strict-Transport-Security"] = "max-age=31536000";
  if (n % 3) r.SecurityHeaders["X-Content-Type-Options"] = "nosniff";
  r.SecurityVerificationErrors = security::VerifySecurityHeaders(r.SecurityHeaders, "https");
  r.SecurityGrade = security::ComputeSecurityGrade(r.SecurityHeaders, "https", r.SecurityVerificationErrors);
  if (n % 6 == 1)
    r.AccessibilityVerificationErrors.push_back(
        {"accessibility", "image-alt", "Image without alternative text", models::kSeverityError});
  if (isPost(n) && n % 7 == 2)
    r.ExtractedEntities = models::ExtractedEntities{
        .People = {std::string("Ada ") + kWords[n % 16]},
        .Places = {std::string(kWords[(n / 7) % 16]) + " Harbour"},
        .Organizations = {n % 2 ? "Harbour Home" : "Nordic Design Guild"},
        .Events = n % 3 ? std::vector<std::string>{} : std::vector<std::string>{"Design Week"},
    };
  return r;
}

// The address a link names: posts reached through the trailing-slash
// redirect are linked without it.
inline std::string linkURL(int n, const std::string& host) {
  std::string u = URL(n, host);
  if (slashRedirected(n)) u.pop_back();
  return u;
}

inline std::vector<seo::InternalLink> Links(int n, int pages, const std::string& host) {
  std::vector<seo::InternalLink> out;
  const int k = kindOf(n), b = blockOf(n), blocks = std::max(1, pages / 100);
  auto to = [&](int target, std::string anchor) { out.push_back({linkURL(target % pages, host), std::move(anchor)}); };
  auto raw = [&](std::string path, std::string anchor) { out.push_back({"https://" + host + path, std::move(anchor)}); };
  // Navigation on every page: home, three categories, the magazine's
  // newest post, the search box.
  to(0, "Home");
  for (int c = 1; c <= 3; ++c) to(c, kCategories[c]);
  to(at(blocks - 1, 62, pages), "Magazine");
  raw(std::string("/search?q=") + kWords[n % 16], "Search");
  if (k < 4) {
    const int idx = b * 4 + k;
    for (int j = 0; j < 8; ++j) to(at(b, 4 + (j * 5 + k) % 40, pages), "The " + std::string(kWords[(j + k) % 16]));
    const int next = idx + 20;
    if (next / 4 < blocks) to((next / 4) * 100 + next % 4, "Next page");
    if (idx >= 20) to(((idx - 20) / 4) * 100 + (idx - 20) % 4, "Previous page");
    raw(Path(n) + "?sort=price", "Sort by price");
  } else if (k < 44) {
    to(b * 100 + k % 4, kCategories[(b * 4 + k % 4) % 20]);
    for (int j = 1; j <= 3; ++j) to(at((b + j) % blocks, 4 + (k + j) % 40, pages), "You may also like");
    if ((k - 4) % 3 == 0 && k <= 37) to(b * 100 + 44 + (k - 4) / 3, kColours[(44 + (k - 4) / 3) % 6]);
    if ((k - 5) % 6 == 0 && k <= 35) to(b * 100 + 56 + (k - 5) / 6, "Print");
    if (n % 10 == 0) raw("/old/collection-" + std::to_string(at(b, 99, pages)), "The collection");
    if (n % 7 == 0) to(at(b, 98, pages), "Discontinued");
    raw("/cart?add=" + std::to_string(n), "Add to cart");
  } else if (k < 62) {
    const int base = k < 56 ? variantBase(n) : printBase(n);
    to(base, "Back to the product");
    if (k < 56)
      for (int j = 1; j <= 2; ++j) to(b * 100 + 44 + (k - 44 + j) % 12, kColours[(k + j) % 6]);
    raw("/cart?add=" + std::to_string(base), "Add to cart");
  } else if (k < 92) {
    for (int j = 0; j < 3; ++j) to(at(b, 92 + (k + j) % 6, pages), std::string("#") + kWords[(k + j) % 16]);
    for (int j = 0; j < 2; ++j) to(at((b + j) % blocks, 4 + (k * 3 + j) % 40, pages), "Shop the look");
    if (k < 74) to(n + 18, "Deutsch");
    if (k >= 80) to(n - 18, "English");
    to(at((b + 1) % blocks, 62 + (k + 1) % 18, pages), "Next story");
  } else if (k < 98) {
    for (int j = 0; j < 6; ++j) to(at(b, 62 + (k * 5 + j) % 30, pages), "Read");
    if (b + 1 < blocks) to((b + 1) * 100 + k, "More");
  } else if (k == 99) {
    for (int j = 0; j < 6; ++j) to(at(b, 4 + j * 7, pages), "In this collection");
  }
  return out;
}

// The addresses of every sitemap of the index, in order: what a site lists
// (products, posts, German versions, first listing pages, the collection
// and the 404s a stale feed still names) and two archived addresses a
// block that nothing links to.
inline std::vector<std::string> SitemapAddresses(int pages, const std::string& host) {
  std::vector<std::string> out;
  for (int n = 0; n < pages; ++n) {
    const int k = kindOf(n);
    const bool listed = n == 0 || (k < 4 && blockOf(n) < 5) || (k >= 4 && k < 44) || (k >= 62 && k < 92) ||
                        k == 98 || k == 99;
    if (listed) out.push_back(URL(n, host));
    if (k == 99) {
      out.push_back("https://" + host + "/p/archived-" + std::to_string(n));
      out.push_back("https://" + host + "/magazine/archived-" + std::to_string(n) + "/");
    }
  }
  return out;
}

}  // namespace shopsite
