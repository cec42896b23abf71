/*
 * Loads small fixed pages into a real browser and checks what the injected scripts report about
 * mobile layout, tools registered by a page, and accessibility. The open() helper prepares a tab
 * in the order the scripts need: screen size, preloaded scripts, navigation, load. Then evalJSON
 * runs a script and parses the JSON text it returns, so the tests compare parsed values. One
 * server and one browser serve the whole suite, and every page is opened in a fresh tab.
 */
#include "browser/page_scripts.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "browser/devtools.h"

namespace {

using base::Context;
using base::json::Value;

// Holds one trigger for each thing the tests look for: a block wider than a phone, three small
// links, an image without alt text and two registered tools. The fixed minimum and maximum scale
// stop a phone from zooming out to fit the wide block. The tools are registered while the page
// loads, so whatever records them must be in place before this script runs.
const char* kCrampedPage = R"(<html><head><meta name="viewport" content="width=device-width, initial-scale=1, minimum-scale=1, maximum-scale=1"></head><body>
<div style="width:1200px">wide</div>
<a href="#1" style="font-size:10px">a</a> <a href="#2" style="font-size:10px">b</a> <a href="#3" style="font-size:10px">c</a>
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">
<script>
  document.modelContext.registerTool({name: 'search', description: 'Find', inputSchema: {type: 'object'}});
  document.modelContext.registerTool({name: 'cart'});
</script></body></html>)";

class PageScripts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new httplib::Server();
    server_->Get("/cramped", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kCrampedPage, "text/html");
    });
    // The usual mobile fault: a fixed-width block under the ordinary
    // viewport tag, which lets the phone zoom out to the content.
    server_->Get("/wide", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><meta name=viewport content='width=device-width, initial-scale=1'></head>"
                      "<body style='margin:0'><div style='width:1200px'>wide</div></body></html>",
                      "text/html");
    });
    server_->Get("/scale", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><meta name=viewport content='initial-scale=1'></head><body>x</body></html>",
                      "text/html");
    });
    server_->Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>x</title></head><body><p>two small</p><button>a</button><button>b</button></body></html>",
                      "text/html");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The lambda captures nothing because server_ is static; it must be set before the thread
    // starts.
    thread_ = new std::thread([] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();  // a stop() before the loop runs is lost
    browser_ = browser::Browser::Launch(Context::Background().WithTimeout(std::chrono::seconds(60)).first, {}).value();
  }
  // The browser goes first so that its connections are closed before the server stops. The thread
  // runs inside the server object, so it must be joined before that object is deleted.
  static void TearDownTestSuite() {
    browser_.reset();
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
  }
  // Returns a loaded tab. The checks are EXPECT rather than ASSERT because ASSERT cannot be used
  // in a function that returns a value, so a failed step is recorded and the later ones still run.
  std::shared_ptr<browser::Tab> open(const Context& ctx, const std::string& path, bool mobile) {
    auto tab = browser_->NewTab(ctx).value();
    if (mobile) {
      // Set before navigation so the page is laid out at phone width from the start.
      EXPECT_TRUE(tab->SetDeviceMetrics(ctx, 375, 812, 2, true));
    }
    // Both scripts take effect only in documents created later, so they have to be added before
    // Navigate.
    EXPECT_TRUE(tab->AddScriptOnNewDocument(ctx, browser::axeBundle()));
    EXPECT_TRUE(tab->AddScriptOnNewDocument(ctx, browser::webmcpHookScript));
    EXPECT_TRUE(tab->Navigate(ctx, "http://127.0.0.1:" + std::to_string(port_) + path));
    EXPECT_TRUE(tab->WaitLoad(ctx));
    return tab;
  }
  // A failed evaluation is recorded as a test failure and yields a default Value. Text that is not
  // valid JSON also yields a default Value but records nothing here, so the caller's own checks
  // have to notice it.
  static Value evalJSON(const Context& ctx, browser::Tab& tab, std::string_view script) {
    auto text = tab.Evaluate(ctx, script);
    EXPECT_TRUE(text) << (text ? "" : text.error().message());
    return text ? base::json::Parse(text->asString()).value_or(Value()) : Value();
  }
  static httplib::Server* server_;
  static std::thread* thread_;
  static int port_;
  static std::shared_ptr<browser::Browser> browser_;
};
httplib::Server* PageScripts::server_;
std::thread* PageScripts::thread_;
int PageScripts::port_;
std::shared_ptr<browser::Browser> PageScripts::browser_;

// Each page gets its own deadline: three pages with the accessibility engine
// injected can take most of a minute in a sanitizer build on a busy machine.
Context pageDeadline() { return Context::Background().WithTimeout(std::chrono::seconds(60)).first; }

TEST_F(PageScripts, MobileFindings) {
  auto ctx = pageDeadline();
  auto tab = open(ctx, "/cramped", true);
  Value issues = evalJSON(ctx, *tab, browser::mobileUsabilityScript);
  std::vector<std::string> messages;
  for (const auto& i : issues.array()) messages.push_back(i.find("message")->asString());
  // At least two, because the next lines index the first two messages and the page may give rise
  // to further findings. Being an ASSERT, it stops the test before an index could run past the
  // end.
  ASSERT_GE(messages.size(), 2u) << base::json::Write(issues);
  // 1208 is the 1200px block plus the 8px default body margin on its left.
  EXPECT_EQ(messages[0], "Content is wider than the viewport (1208px vs 375px)");
  // rfind with position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(messages[1].rfind("3 interactive elements are smaller than 48", 0), 0u) << messages[1];

  // A fresh deadline for the next page, so time spent on the previous one does not count against
  // it.
  ctx = pageDeadline();
  auto wide = open(ctx, "/wide", true);
  Value overflow = evalJSON(ctx, *wide, browser::mobileUsabilityScript);
  // This page sets the body margin to 0, so the width is exactly 1200, and the overflow must be
  // the sole finding.
  ASSERT_EQ(overflow.size(), 1u) << base::json::Write(overflow);
  EXPECT_EQ(overflow.array()[0].find("message")->asString(), "Content is wider than the viewport (1200px vs 375px)");

  ctx = pageDeadline();
  auto scaled = open(ctx, "/scale", true);
  // This page has a viewport tag that sets only the scale, which must be told apart from having no
  // tag at all, as on /plain below.
  Value noWidth = evalJSON(ctx, *scaled, browser::mobileUsabilityScript);
  ASSERT_EQ(noWidth.size(), 1u) << base::json::Write(noWidth);
  EXPECT_EQ(noWidth.array()[0].find("message")->asString(), "Viewport meta tag is missing a width directive");

  ctx = pageDeadline();
  auto plain = open(ctx, "/plain", true);
  Value few = evalJSON(ctx, *plain, browser::mobileUsabilityScript);
  ASSERT_EQ(few.size(), 1u) << base::json::Write(few);  // two small targets are not reported
  EXPECT_EQ(few.array()[0].find("message")->asString(), "Missing viewport meta tag");
  EXPECT_EQ(few.array()[0].find("severity")->asString(), "error");
}

TEST_F(PageScripts, ToolsRegisteredByScript) {
  auto ctx = pageDeadline();
  // Opened without phone metrics, as tool registration does not depend on the layout.
  auto tab = open(ctx, "/cramped", false);
  Value tools = evalJSON(ctx, *tab, browser::webmcpToolsScript);
  ASSERT_EQ(tools.size(), 2u) << base::json::Write(tools);
  EXPECT_EQ(tools.array()[0].find("name")->asString(), "search");
  // The schema object comes back as compact JSON text inside a string, not as a nested object. The
  // second tool registered no schema and gets the word "imperative" in its place.
  EXPECT_EQ(tools.array()[0].find("input_schema")->asString(), R"({"type":"object"})");
  EXPECT_EQ(tools.array()[1].find("input_schema")->asString(), "imperative");
}

TEST_F(PageScripts, AccessibilityEngineRuns) {
  // A lower bound on size catches a bundle that was embedded empty or cut short.
  EXPECT_GT(browser::axeBundle().size(), 500000u);
  EXPECT_NE(browser::axeBundle().find("axe v4.10.2"), std::string_view::npos);
  auto ctx = pageDeadline();
  auto tab = open(ctx, "/cramped", false);
  EXPECT_TRUE(tab->Evaluate(ctx, browser::axeLoadedScript).value().asBool());
  Value report = evalJSON(ctx, *tab, browser::axeRunScript);
  ASSERT_TRUE(report.isObject());
  bool imageAlt = false;
  // Looks for one rule among all violations, since the page may break others too; the image
  // without alt text is what triggers it.
  for (const auto& v : report.find("violations")->array()) imageAlt |= v.find("id")->asString() == "image-alt";
  EXPECT_TRUE(imageAlt);

  // Without the preload the engine reports itself missing.
  auto bare = browser_->NewTab(ctx).value();
  EXPECT_FALSE(bare->Evaluate(ctx, browser::axeLoadedScript).value().asBool());
  // The missing engine is reported inside the JSON result, not as a thrown error, so evalJSON's
  // own check still passes.
  Value missing = evalJSON(ctx, *bare, browser::axeRunScript);
  EXPECT_EQ(missing.find("error")->asString(), "axe not loaded");
}

}  // namespace
