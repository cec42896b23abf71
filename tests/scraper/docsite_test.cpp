// Crawls a real documentation site (the PostgreSQL manual that Debian
// installs) served from loopback and compares the pages found with those
// that wget's recursive spider finds on the same server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "net/loopback.h"
#include "scraper/crawl.h"

namespace scraper {
namespace {

constexpr const char* kDocDir = "/usr/share/doc/postgresql-doc-15/html";

TEST(DocumentationSite, FindsTheSamePagesAsWgetSpider) {
  if (!std::filesystem::exists(std::string(kDocDir) + "/index.html")) GTEST_SKIP() << "postgresql-doc-15 not installed";
  if (std::system("command -v wget >/dev/null 2>&1") != 0) GTEST_SKIP() << "wget not installed";

  std::mutex mu;
  // HTML pages answered 200, per client (told apart by user agent).
  std::set<std::string> ours, wgets;
  testnet::LoopbackServer srv;  // after what its logger writes to: stops first
  srv.server().set_mount_point("/", kDocDir);
  srv.server().set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    if (res.status != 200 || res.get_header_value("Content-Type").rfind("text/html", 0) != 0) return;
    std::lock_guard lock(mu);
    if (req.get_header_value("User-Agent").rfind("Wget", 0) == 0)
      wgets.insert(req.path);
    else
      ours.insert(req.path);
  });
  srv.Start();
  std::string start = srv.urlAs("localhost", "/index.html");

  auto s = New(base::Context::Background(), nullptr);
  // The crawl's progress lines (one per page) go to /dev/null.
  std::fflush(stdout);
  int saved = ::dup(1);
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  auto w = s->Crawl(base::Context::Background(), 1, start, nullptr, {});
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
  ASSERT_TRUE(w.Results.has_value());

  std::string cmd = "cd /tmp && wget --spider -r -l inf -nd -q -e robots=off '" + start + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  (void)rc;  // wget exits 8 when it met any broken link

  // wget follows a[href] and also <link href> and frame sources; on this
  // site every page is reachable through ordinary links, so the two sets
  // must agree exactly.
  srv.Stop();  // the logger runs after each answer is sent: let the last ones land
  EXPECT_GT(ours.size(), 1000u);
  EXPECT_EQ(ours, wgets);
  std::set<std::string> recorded;
  for (const auto& r : *w.Results)
    if (r.StatusCode == 200) recorded.insert(r.URL.substr(r.URL.find('/', 8)));
  EXPECT_EQ(recorded.size(), ours.size());
}

}  // namespace
}  // namespace scraper
