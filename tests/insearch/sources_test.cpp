// The HTTP sources against loopback servers that answer like the engines:
// pages, codings, cut bodies, refusals and the stop rule of each source.
#include <gtest/gtest.h>

#include "common/fake_engines.h"
#include "common/log_capture.h"
#include "common/testutil.h"
#include "insearch/insearch.h"
#include "net/compress.h"
#include "urls/url.h"

namespace {

using testengines::Answer;
using testengines::FakeEngines;
using testengines::Seen;

// The quotes, slash, colons and spaces all need escaping in a URL, so finding this exact text
// again in the q parameter shows that the query survived encoding and decoding.
const std::string kQuery = R"("site.example/blog" -site:site.example)";

// QV_FIXTURES_DIR is a macro from the build and must be a string, as the folder and name are
// appended to it.
std::string fixture(const std::string& name) {
  return testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/insearch/" + name);
}

// An unreadable query gives "" just as a missing key does. The handlers below rely on the empty
// value to recognise the first page, which is asked without an offset.
std::string param(const Seen& s, const std::string& key) {
  auto v = urls::ParseQuery(s.query);
  return v ? v->Get(key) : "";
}

// Only labels the body and compresses nothing: the caller passes bytes already in that coding.
// This lets the broken cases pair a label with bytes that do not match it.
Answer encoded(const std::string& body, const std::string& coding) {
  Answer a{200, body};
  a.headers.push_back({"Content-Encoding", coding});
  return a;
}

TEST(DuckDuckGo, ThreePagesWithBrowserHeadersAFailedPageDoesNotStopTheRest) {
  FakeEngines srv;
  std::string page = fixture("duckduckgo.html");
  srv.on("/duckduckgo/html/", [&](const Seen& s) {
    std::string offset = param(s, "s");
    // The first page carries no "s", so it is the one refused. The page at 50 comes back as gzip
    // and the one at 100 as Brotli, so one run covers both decoders.
    if (offset.empty()) return Answer{403, "blocked"};
    return offset == "50" ? encoded(testnet::Gzip(page), "gzip") : encoded(testnet::Brotli(page), "br");
  });
  testutil::LogCapture log;
  auto got = insearch::duckDuckGoSearchBacklinks(base::Context::Background(), srv.engines(), kQuery);

  auto seen = srv.seen("/duckduckgo/html/");
  // Three requests although the first got a 403: for this source a bad status skips one page and
  // the loop goes on. ASSERT is needed because the lines below index into the list.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(param(seen[0], "q"), kQuery);
  EXPECT_EQ(param(seen[1], "s"), "50");
  EXPECT_EQ(param(seen[2], "s"), "100");
  EXPECT_EQ(seen[0].headers["user-agent"], insearch::kDesktopUserAgent);
  EXPECT_EQ(seen[0].headers["accept"], "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(seen[0].headers["accept-language"], "en-US,en;q=0.9");
  EXPECT_EQ(seen[0].headers["accept-encoding"], "gzip, deflate, br");
  EXPECT_EQ(seen[0].headers["referer"], srv.engines().DuckDuckGoHome);
  EXPECT_TRUE(log.contains("insearch: DuckDuckGo returned 403 on page 0"));

  // One refused page does not make the source unanswered, since the two later pages were read.
  EXPECT_TRUE(got.Answered);
  ASSERT_EQ(got.Results.size(), 10u);  // five of each decoded page, repeats kept
  for (const auto& r : got.Results) EXPECT_EQ(r.Source, "duckduckgo");
  // The redirect is resolved against the page that was asked (the loopback one).
  EXPECT_EQ(got.Results[3].URL, "https://rel.example.org/a+b");
}

// The case under test is served as page 0 and the other two pages are empty, so the result count
// comes from that first body alone.
TEST(DuckDuckGo, BodyCodingsAndBrokenBodies) {
  std::string page = fixture("duckduckgo.html");
  struct Case {
    std::string name;
    Answer first;
    size_t results;
    // An empty text means the log is not checked for this case.
    std::string logged;
  } cases[] = {
      {"deflate", encoded(testnet::Zlib(page), "deflate"), 5, ""},
      {"plain", Answer{200, page}, 5, ""},
      {"unknown coding parsed as sent", encoded(page, "x-custom"), 5, ""},
      {"gzip without header", encoded("not gzip at all", "gzip"), 0, "insearch: gzip response (page 0): "},
      {"broken brotli", encoded("\xff\xfe garbage", "br"), 0, "insearch: read DuckDuckGo response (page 0): "},
      {"cut body", [&] {
         Answer a{200, page};
         // Ending the connection halfway gives a read error, and the half that did arrive must
         // yield no results: 0 is expected, not a part of the usual 5.
         a.cutAfter = page.size() / 2;
         return a;
       }(),
       0, "insearch: read DuckDuckGo response (page 0): "},
  };
  for (const auto& c : cases) {
    FakeEngines srv;
    srv.on("/duckduckgo/html/", [&](const Seen& s) { return param(s, "s").empty() ? c.first : Answer{200, ""}; });
    testutil::LogCapture log;
    auto got = insearch::duckDuckGoSearchBacklinks(base::Context::Background(), srv.engines(), kQuery);
    EXPECT_EQ(got.Results.size(), c.results) << c.name;
    // Both later pages are asked in every case, so neither a body that fails to decode nor one
    // that is cut ends this loop.
    EXPECT_EQ(srv.seen().size(), 3u) << c.name;
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }
  }
}

TEST(DuckDuckGo, RefusedConnectionStopsThePageLoop) {
  insearch::Engines closed;
  {
    FakeEngines gone;
    // The addresses are copied out before the inner block destroys the server. Afterwards they
    // name a port where nothing listens, which is how the refusal is produced.
    closed = gone.engines();
  }
  testutil::LogCapture log;
  auto got = insearch::duckDuckGoSearchBacklinks(base::Context::Background(), closed, kQuery);
  EXPECT_TRUE(got.Results.empty());
  EXPECT_FALSE(got.Answered);
  int lines = 0;
  // The comparison adds 1 for each matching line. A loop that went on to the other two pages would
  // log a failed request for each, so a total of 1 shows that it stopped at page 0.
  for (const auto& l : log.get()) lines += l.find("insearch: ") != std::string::npos;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(log.contains("insearch: request DuckDuckGo (page 0): "));
}

TEST(Bing, OnePageCutAtTwoMebibytesAndFailuresGiveNothing) {
  FakeEngines srv;
  std::string first = R"(<li class="b_algo"><h2><a href="https://early.example.org/">Early</a></h2></li>)";
  std::string late = R"(<li class="b_algo"><h2><a href="https://late.example.org/">Late</a></h2></li>)";
  // The filler alone is 2 * 1024 * 1024 = 2097152 bytes, so the late link starts beyond two
  // mebibytes of decoded text while the early one sits before it. Compressed, the run of x is
  // tiny, so a limit counted on received bytes would let the late link through and give two
  // results.
  std::string big = "<html><body><ol>" + first + "<!--" + std::string(2 * 1024 * 1024, 'x') + "-->" + late +
                    std::string(1024 * 1024, ' ') + "</ol></body></html>";
  srv.on("/bing/search", encoded(testnet::Gzip(big), "gzip"));
  auto got = insearch::bingSearchBacklinks(base::Context::Background(), srv.engines(), kQuery);
  ASSERT_EQ(got.Results.size(), 1u);
  EXPECT_EQ(got.Results[0].URL, "https://early.example.org/");
  EXPECT_EQ(got.Results[0].Source, "bing");
  auto seen = srv.seen("/bing/search");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(param(seen[0], "q"), kQuery);
  EXPECT_EQ(seen[0].headers["user-agent"], insearch::kDesktopUserAgent);
  // Unlike DuckDuckGo, Bing gets no referer. Asking for the count tells a header that was not sent
  // from one sent empty.
  EXPECT_EQ(seen[0].headers.count("referer"), 0u);

  FakeEngines failing;
  failing.on("/bing/search", Answer{500, "oops"});
  testutil::LogCapture log;
  auto none = insearch::bingSearchBacklinks(base::Context::Background(), failing.engines(), kQuery);
  EXPECT_TRUE(none.Results.empty());
  // A 500 leaves the source unanswered as well as empty, which keeps a failure apart from a search
  // that found nothing.
  EXPECT_FALSE(none.Answered);
  EXPECT_TRUE(log.contains("insearch: Bing returned 500"));
}

TEST(BraveAndMojeek, PageLoopStopsAfterABadStatusGoesOnAfterACutBody) {
  {
    FakeEngines srv;
    srv.on("/brave/search", Answer{429, "slow down"});
    testutil::LogCapture log;
    auto got = insearch::braveSearchBacklinks(base::Context::Background(), srv.engines(), kQuery);
    EXPECT_TRUE(got.Results.empty());
    // A single request: for Brave a bad status ends the page loop, where DuckDuckGo would have
    // asked its next page.
    EXPECT_EQ(srv.seen().size(), 1u);
    EXPECT_TRUE(log.contains("insearch: Brave returned 429 on page 0"));
  }
  {
    FakeEngines srv;
    std::string page = fixture("brave.html");
    srv.on("/brave/search", [&](const Seen& s) {
      Answer a{200, page};
      // Only the first page, asked without an offset, is cut after 100 bytes. The second arrives
      // whole, so anything found has to come from a request made after the read error.
      if (param(s, "offset").empty()) a.cutAfter = 100;
      return a;
    });
    testutil::LogCapture log;
    auto got = insearch::braveSearchBacklinks(base::Context::Background(), srv.engines(), kQuery);
    auto seen = srv.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(param(seen[1], "offset"), "1");
    EXPECT_EQ(seen[1].headers["accept-language"], "en-US,en;q=0.9");
    EXPECT_TRUE(log.contains("insearch: read Brave response (page 0): "));
    ASSERT_EQ(got.Results.size(), 2u);
    EXPECT_EQ(got.Results[0].Source, "brave");
    EXPECT_EQ(got.Results[0].Title, "Real Page Title");
  }
  {
    FakeEngines srv;
    srv.on("/mojeek/search", Answer{200, fixture("mojeek.html")});
    auto got = insearch::mojeekSearchBacklinks(base::Context::Background(), srv.engines(), kQuery);
    auto seen = srv.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(param(seen[0], "fmt"), "html");
    // Mojeek's second page is asked by the position of its first result, 11, whereas Brave's is
    // asked by page number, 1.
    EXPECT_EQ(param(seen[1], "s"), "11");
    ASSERT_EQ(got.Results.size(), 2u);  // one per page
    EXPECT_EQ(got.Results[1].Source, "mojeek");
  }
}

// The switch is on for the exact text "true" only, with no trimming and no folding of case. The
// instance list is treated more loosely: its lines are trimmed.
TEST(Searxng, SettingsRule) {
  using settings::Integrations;
  struct Case {
    std::string enabled;
    bool on;
  } switches[] = {{"true", true}, {"True", false}, {"yes", false}, {" true", false}, {"", false}};
  for (const auto& c : switches)
    EXPECT_EQ(insearch::searxngEnabled(Integrations{{"searxng", {{"enabled", c.enabled}}}}), c.on) << c.enabled;
  EXPECT_FALSE(insearch::searxngEnabled(Integrations{}));

  // The answer has two levels: no value means that nothing was configured, while a value holding
  // an empty list means that text was there but no line was usable.
  auto configured = [](const std::string& text) {
    return insearch::configuredSearxInstances(Integrations{{"searxng", {{"enabled", "true"}, {"instances", text}}}});
  };
  EXPECT_FALSE(configured("  \n \t"));
  EXPECT_FALSE(insearch::configuredSearxInstances(Integrations{{"searxng", {{"enabled", "true"}}}}));
  auto list = configured(" https://a.example//\nsearx.example\n  http://b.example/ \nHTTPS://c.example\nhttps://a.example/");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"https://a.example", "http://b.example", "https://a.example"}));
  auto noScheme = configured("searx.example\nsx.example");
  ASSERT_TRUE(noScheme);  // not blank: the directory is not asked
  EXPECT_TRUE(noScheme->empty());
}

TEST(Searxng, DirectoryKeepsHttpsInstancesOnly) {
  FakeEngines srv;
  std::string doc = R"({"metadata":{},"instances":{)";
  // Twenty https entries here and three more below. Of those three only the one with spaces around
  // it is kept, after trimming, which makes 21; plain http is refused here though the configured
  // list accepts it.
  for (int i = 0; i < 20; ++i) doc += "\"https://sx" + std::to_string(i) + ".example/\":{},";
  doc += R"("http://plain.example/":{}," https://spaced.example ":{},"ftp://x.example":{}}})";
  srv.on("/searx-space/data/instances.json", Answer{200, doc, {{"Content-Type", "application/json"}}});
  auto list = insearch::fetchSearxInstancesFromSpace(base::Context::Background(), srv.engines());
  std::sort(list.begin(), list.end());
  ASSERT_EQ(list.size(), 21u);
  EXPECT_EQ(list[0], "https://spaced.example");
  EXPECT_EQ(list[1], "https://sx0.example");
  EXPECT_EQ(srv.seen()[0].headers["accept"], "application/json, text/plain, */*");
  EXPECT_EQ(srv.seen()[0].headers["user-agent"], insearch::kJSONUserAgent);

  // The last body is valid JSON, but its instances are an array instead of an object, and that is
  // reported as a parse failure too. The parse lines are matched only up to the decoder's own
  // text.
  const std::pair<Answer, std::string> failures[] = {
      {Answer{503, "down"}, "searxng: instances returned 503"},
      {Answer{200, "<html>not json</html>"}, "searxng: parse instances json: "},
      {Answer{200, R"({"instances":[1,2]})"}, "searxng: parse instances json: "},
  };
  for (const auto& [answer, line] : failures) {
    FakeEngines bad;
    bad.on("/searx-space/data/instances.json", answer);
    testutil::LogCapture log;
    EXPECT_TRUE(insearch::fetchSearxInstancesFromSpace(base::Context::Background(), bad.engines()).empty());
    EXPECT_TRUE(log.contains(line)) << line;
  }
}

TEST(Searxng, InstancesInTurnUntilThreeGaveResults) {
  FakeEngines srv;
  std::vector<std::string> bases;
  for (int i = 0; i < 10; ++i) bases.push_back(srv.base() + "/sx" + std::to_string(i));
  srv.on("/sx0/search", Answer{429, "too many"});
  srv.on("/sx1/search", Answer{200, "<html>an HTML page</html>"});
  // A well-formed answer with no results does not count towards the three, so the search moves on
  // as it does after an error.
  srv.on("/sx2/search", Answer{200, R"({"results":[]})", {{"Content-Type", "application/json"}}});
  // Each of these instances gives one usable result, padded with spaces to show the trimming, and
  // one with a blank URL that must be dropped. The stated total of 2 has no effect on what is
  // kept.
  for (int i = 3; i < 10; ++i)
    srv.on("/sx" + std::to_string(i) + "/search",
           Answer{200,
                  R"({"results":[{"title":" T)" + std::to_string(i) + R"( ","url":" https://m)" + std::to_string(i) +
                      R"(.example/ ","content":" c "},{"title":"blank","url":"  "}],"number_of_results":2})",
                  {{"Content-Type", "application/json"}}});
  testutil::LogCapture log;
  // Eight is the most instances that may be asked. The three successes come first, at the sixth
  // instance, so the limit plays no part in this half.
  auto got = insearch::searxngSearchBases(base::Context::Background(), bases, 8, kQuery);

  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 6u);  // sx0 to sx5: sx3, sx4 and sx5 gave results
  EXPECT_EQ(param(seen[0], "format"), "json");
  EXPECT_EQ(param(seen[0], "q"), kQuery);
  EXPECT_TRUE(log.contains("searxng: " + bases[0] + " returned 429"));
  EXPECT_TRUE(log.contains("searxng: parse " + bases[1] + ": "));
  ASSERT_EQ(got.Results.size(), 3u);
  EXPECT_EQ(got.Results[0].Title, "T3");
  EXPECT_EQ(got.Results[0].URL, "https://m3.example/");
  EXPECT_EQ(got.Results[0].Snippet, "c");
  EXPECT_EQ(got.Results[2].Source, "searxng");

  // The cap counts instances asked, whatever they answered.
  FakeEngines failing;
  std::vector<std::string> many;
  // No route is set for these twelve paths, so none of them can give results and only the limit of
  // 8 can end the loop before the list runs out.
  for (int i = 0; i < 12; ++i) many.push_back(failing.base() + "/f" + std::to_string(i));
  auto none = insearch::searxngSearchBases(base::Context::Background(), many, 8, kQuery);
  EXPECT_EQ(failing.seen().size(), 8u);
  EXPECT_FALSE(none.Answered);
}

}  // namespace
