// Links read as browsers read them: what the crawler requests for an href as
// a page wrote it, and a crawl of a loopback site that links in those shapes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <mutex>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/loopback.h"
#include "scraper/collector.h"
#include "scraper/crawl.h"

namespace scraper {
namespace {

// The address the crawler puts on the wire for an href of a page: resolved
// as the link walk resolves it, written as the HTTP client hands it to curl.
std::string requestFor(std::string_view href, std::string_view page) {
  HTMLElement el;
  el.pageURL = page;
  std::string abs = el.AbsoluteURL(href);
  if (abs.empty()) return "";
  auto wire = http::detail::WireAddress(abs);
  return wire ? *wire : "<refused>";
}

TEST(BrowserHrefs, RequestForEachHref) {
  struct Case {
    const char* href;
    const char* page;
    const char* request;
  };
  const char* kPage = "http://example.test/dir/page";
  const Case cases[] = {
      // Blanks and controls at the ends, line breaks and tabs inside.
      {" /about ", kPage, "http://example.test/about"},
      {"/contact\n", kPage, "http://example.test/contact"},
      {"/wrapped/\nlong-name", kPage, "http://example.test/wrapped/long-name"},
      {"\t\x01/x\r\n/y\t\x1f ", kPage, "http://example.test/x/y"},
      {"\n\nhttp://example.test/n\n", kPage, "http://example.test/n"},
      // Backslashes are slashes up to the query, in http and https only.
      {"images\\photo.jpg", kPage, "http://example.test/dir/images/photo.jpg"},
      {"\\downloads\\file.pdf", kPage, "http://example.test/downloads/file.pdf"},
      {"\\\\other.test\\x", kPage, "http://other.test/x"},
      {"https:\\\\example.test\\s", kPage, "https://example.test/s"},
      {"/q?a\\b", kPage, "http://example.test/q?a\\b"},
      // A "%" that starts no escape is sent as it stands; escapes stay.
      {"/sale-50%-off", kPage, "http://example.test/sale-50%-off"},
      {"/50%", kPage, "http://example.test/50%"},
      {"/%zz/%4", kPage, "http://example.test/%zz/%4"},
      {"caf%C3%A9-100%", kPage, "http://example.test/dir/caf%C3%A9-100%"},
      {"/100%25 sure", kPage, "http://example.test/100%25%20sure"},
      {"/off?d=50%", kPage, "http://example.test/off?d=50%"},
      {"next", "http://example.test/sale-50%-off", "http://example.test/next"},
      // What browsers escape in a path and in a query.
      {"/it's a \"b\" <c> `d` {e}", kPage, "http://example.test/it's%20a%20%22b%22%20%3Cc%3E%20%60d%60%20%7Be%7D"},
      {"/caf\xc3\xa9", kPage, "http://example.test/caf%C3%A9"},
      {"?q=cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e&x='y'&z=\"<>\"", kPage,
       "http://example.test/dir/page?q=cr%C3%A8me%20br%C3%BBl%C3%A9e&x=%27y%27&z=%22%3C%3E%22"},
      {"/x\x7f", kPage, "http://example.test/x%7F"},
      // Escaped dots are dot segments.
      {"/a/%2e%2e/b/.%2E/c/%2e/d", kPage, "http://example.test/c/d"},
      {"%2E%2e/up", kPage, "http://example.test/up"},
      {"/a/%2e./b", kPage, "http://example.test/b"},
      {"/a/%2ex/b", kPage, "http://example.test/a/%2ex/b"},
      // Unicode hosts go out in their ASCII form, in any locale (the tests run
      // in the C locale).
      {"https://B\xc3\xbc" "cher.example/\xc3\xa4", kPage, "https://xn--bcher-kva.example/%C3%A4"},
      {"//b\xc3\xbc" "cher.example:8080/x", kPage, "http://xn--bcher-kva.example:8080/x"},
      {"http://fa\xc3\x9f.example/", kPage, "http://xn--fa-hia.example/"},
      {"/x", "http://b\xc3\xbc" "cher.example/", "http://xn--bcher-kva.example/x"},
      // The page's own scheme without "//" is a relative reference; another
      // special scheme takes the host after any run of slashes, and so does
      // a run of three or more slashes (backslashes included).
      {"http:foo.com", kPage, "http://example.test/dir/foo.com"},
      {"HTTP:relative.html", kPage, "http://example.test/dir/relative.html"},
      {"http:/rooted", kPage, "http://example.test/rooted"},
      {"http:a:b", kPage, "http://example.test/dir/a:b"},
      {"http:?q=1", kPage, "http://example.test/dir/page?q=1"},
      {"https:other.test/x", kPage, "https://other.test/x"},
      {"https:////other.test/x", kPage, "https://other.test/x"},
      {"http:\\\\other.test\\x", kPage, "http://other.test/x"},
      {"http:foo.com", "https://example.test/dir/page", "http://foo.com"},
      {"///example.org/path", kPage, "http://example.org/path"},
      {"/\\/\\//example.org/../path", kPage, "http://example.org/path"},
      {"\\\\\\example.org\\x", kPage, "http://example.org/x"},
      // A query keeps its blanks, escaped, to its last one.
      {"?%20d%20", kPage, "http://example.test/dir/page?%20d%20"},
      {"? d #x", kPage, "http://example.test/dir/page?%20d%20"},
      {"/q?a=b c", kPage, "http://example.test/q?a=b%20c"},
      // Escaped slashes stay escaped; "|" and "^" go as written.
      {"/a%2Fb.html", kPage, "http://example.test/a%2Fb.html"},
      {"/a|b^c", kPage, "http://example.test/a|b^c"},
      {"/a%7Cb", kPage, "http://example.test/a%7Cb"},
      // Links the walk leaves out.
      {"///", kPage, ""},
      {"http://", kPage, ""},
      {" #top", kPage, ""},
      {"", kPage, "http://example.test/dir/page"},
  };
  for (const Case& c : cases) EXPECT_EQ(requestFor(c.href, c.page), c.request) << "href " << c.href;
}

// Hosts as browsers put them on the wire, in the C locale and in a UTF-8
// one alike; a host browsers refuse is never visited and never handed to
// curl.
TEST(BrowserHrefs, HostsOnTheWireInAnyLocale) {
  struct Case {
    const char* href;
    const char* request;  // "<refused>": the link resolves but is not requested
  };
  const char* kPage = "http://example.test/dir/page";
  const Case cases[] = {
      {"http://%65xample.test/x", "http://example.test/x"},
      {"http://EX%41MPLE.test/x", "http://EXAMPLE.test/x"},
      {"http://b%C3%BC" "cher.example/", "http://xn--bcher-kva.example/"},
      {"http://\xe1\xba\x9e.com/", "http://xn--zca.com/"},
      {"http://\xe2\x98\x83.net/", "http://xn--n3h.net/"},
      {"http://a\xe3\x80\x82" "b.example/", "http://a.b.example/"},
      {"http://ab--\xc3\xbc.example/", "http://xn--ab---3ra.example/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://0x7f.1:8080/", "http://127.0.0.1:8080/"},
      {"http://./", "http://./"},
      {"http://../", "http://../"},
      {"http://a\xe2\x80\x8c" "b/", "<refused>"},
      {"http://a\xe2\x80\x8c" "b.localhost/", "<refused>"},
      {"http://1.2.3.256/", "<refused>"},
      {"http://a%2Fb.example/", ""},
      {"http://ex%00ample/", ""},
  };
  std::string before = setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale;
    for (const Case& c : cases) {
      EXPECT_EQ(requestFor(c.href, kPage), c.request) << locale << " href " << c.href;
      // The walk visits what it requests, and nothing it refuses.
      HTMLElement el;
      el.pageURL = kPage;
      std::string abs = el.AbsoluteURL(c.href);
      EXPECT_EQ(Collector::VisitKey(abs).empty(), std::string_view(c.request).substr(0, 4) != "http")
          << locale << " href " << c.href;
    }
  }
  setlocale(LC_ALL, before.c_str());
}

// A base element written loosely sets the base its page's links resolve
// against, as in a browser.
TEST(BrowserHrefs, LooseBaseElement) {
  std::mutex mu;
  std::vector<std::string> targets;
  testnet::LoopbackServer srv;
  srv.server().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    targets.push_back(req.target);
    if (req.target == "/")
      res.set_content("<html><head><base href=' \\docs\\\n'></head><body><a href='guide'>g</a></body></html>",
                      "text/html");
    else
      res.set_content("<html><body>x</body></html>", "text/html");
    return httplib::Server::HandlerResponse::Handled;
  });
  srv.Start();
  auto s = New(base::Context::Background(), [](std::string_view, const std::string&) {});
  auto w = s->Crawl(base::Context::Background(), 7, srv.urlAs("localhost", "/"),
                    [](int64_t, const models::Result&) { return base::Status{}; }, {});
  ASSERT_TRUE(w.Results.has_value());
  std::lock_guard lock(mu);
  EXPECT_THAT(targets, ::testing::Contains("/docs/guide"));
}

// The link shapes of real-world pages: a crawl asks the site for exactly
// what a browser asks for, and every one of them is asked for.
TEST(BrowserHrefs, CrawlRequestsWhatABrowserRequests) {
  std::mutex mu;
  std::vector<std::string> targets;
  testnet::LoopbackServer srv;
  std::string port;  // set before the first request
  srv.server().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      if (req.target != "/robots.txt") targets.push_back(req.target);
    }
    if (req.target == "/") {
      res.set_content("<html><body>"
                      "<a href=' /about '>about</a>"
                      "<a href='/contact\n'>contact</a>"
                      "<a href='images\\photo.jpg'>photo</a>"
                      "<a href='\\downloads\\file.pdf'>file</a>"
                      "<a href='/sale-50%-off'>sale</a>"
                      "<a href='/wrapped/\nlong-name'>wrapped</a>"
                      // Shapes RFC 3986 reads otherwise than browsers do.
                      "<a href='http:relative.html'>r</a>"
                      "<a href='///localhost:" + port + "/triple'>t</a>"
                      "<a href='/\\/\\//localhost:" + port + "/x/../mixed'>m</a>"
                      "<a href='?%20d%20'>q</a>"
                      "<a href='? e #x'>blank</a>"
                      "<a href='/a%2Fb.html'>escaped</a>"
                      "<a href='/a/b.html'>plain</a>"
                      "<a href='/p|i^pe'>pipe</a>"
                      "</body></html>",
                      "text/html");
    } else {
      res.set_content("<html><body>page</body></html>", "text/html");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  srv.Start();
  port = std::to_string(srv.port());
  std::vector<std::string> stored;
  auto s = New(base::Context::Background(), [](std::string_view, const std::string&) {});
  auto w = s->Crawl(
      base::Context::Background(), 7, srv.urlAs("localhost", "/"),
      [&](int64_t, const models::Result& r) {
        std::lock_guard lock(mu);
        stored.push_back(r.URL + " " + std::to_string(r.StatusCode));
        return base::Status{};
      },
      {});
  ASSERT_TRUE(w.Results.has_value());
  std::lock_guard lock(mu);
  // Two addresses a server tells apart ("/a%2Fb.html", "/a/b.html") are two
  // visits.
  EXPECT_THAT(targets, ::testing::UnorderedElementsAre("/", "/about", "/contact", "/images/photo.jpg",
                                                       "/downloads/file.pdf", "/sale-50%-off", "/wrapped/long-name",
                                                       "/relative.html", "/triple", "/mixed", "/?%20d%20", "/?%20e%20",
                                                       "/a%2Fb.html", "/a/b.html", "/p|i^pe"));
  EXPECT_THAT(stored, ::testing::Contains(srv.urlAs("localhost", "/sale-50%-off") + " 200"));
}

}  // namespace
}  // namespace scraper
