/*
 * Checks the filter applied to external links and the desktop menu that the service builds. The
 * menu tests hand a FakeShell to NewAppService, call setupMenu, and then read back what the shell
 * recorded: the menu tree, emitted events, opened addresses and call counters. Menu actions are
 * invoked directly, as a click would do. A last test runs the same calls with no shell at all.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include "app/fake_shell.h"
#include "app/service.h"

namespace {

using testshell::FakeShell;
using testshell::Labels;
using V = std::vector<std::string>;

// An empty result means refusal. Accepted addresses come back trimmed, with a lower-case scheme
// and shell metacharacters percent-encoded, while ~ and $ pass unchanged. The malformed escape %zz
// is refused rather than repaired.
TEST(ShellSafeURL, EscapesAndRefuses) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://a.test/x", "https://a.test/x"},
      {"  HTTP://a.test/p?q=1  ", "http://a.test/p?q=1"},
      {"https://a.test/a b", "https://a.test/a%20b"},
      {"https://a.test/?q=a|b;c(d)!", "https://a.test/?q=a%7Cb%3Bc%28d%29%21"},
      {"https://a.test/?q=`x`<y>*{z}[w]", "https://a.test/?q=%60x%60%3Cy%3E%2A%7Bz%7D%5Bw%5D"},
      {"https://a.test/?q=a\\b", "https://a.test/?q=a%5Cb"},
      {"https://a.test/~u/?p=$1", "https://a.test/~u/?p=$1"},
      {"", ""},
      {"   ", ""},
      {"#", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"ftp://a.test/", ""},
      {"https://a.test/%zz", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::toShellSafeHTTPURL(c.in), c.want) << c.in;
}

TEST(DesktopMenu, StructureWithoutProperties) {
  FakeShell shell;
  auto svc = app::NewAppService(&shell, nullptr);
  svc->setupMenu();
  ASSERT_EQ(shell.menuSets, 1);
  EXPECT_EQ(shell.mainThreadRuns, 0);  // before start-up it is set directly
  EXPECT_EQ(Labels(shell.menu), (V{"File >", "Edit >", "View >", "Window >", "Help >"}));
  EXPECT_EQ(Labels(shell.top("File")->children), (V{"Add new property…", "Settings…", "-", "-", "Quit"}));
  EXPECT_EQ(shell.top("File")->children.back().role, "quit");

  const auto& help = shell.top("Help")->children;
  EXPECT_EQ(Labels(help), (V{"Quorvatel Website", "-", "Page Guides >", "Features & Configuration >", "Glossary >"}));
  // The three sizes are exact, so adding or removing a help entry means updating them here.
  EXPECT_EQ(help[2].children.size(), 17u);
  EXPECT_EQ(help[3].children.size(), 5u);
  EXPECT_EQ(help[4].children.size(), 21u);

  // Actions: navigation goes out as an event, help entries to the browser.
  shell.top("File")->children[0].action();
  shell.top("File")->children[1].action();
  help[0].action();
  help[4].children[0].action();
  ASSERT_EQ(shell.events.size(), 2u);
  // The payload is JSON text, so the quotes around the path belong to the expected value.
  EXPECT_EQ(shell.events[0], (std::pair<std::string, std::string>{"app:navigate", R"("/add-property")"}));
  EXPECT_EQ(shell.events[1].second, R"("/settings")");
  EXPECT_EQ(shell.opened,
            (V{"https://quorvatel.com?utm_source=quorvatel_app&utm_medium=desktop&utm_campaign=help_menu",
               "https://quorvatel.com/glossary/canonical-url?utm_source=quorvatel_app&utm_medium=desktop&utm_campaign="
               "help_menu"}));
}

TEST(DesktopMenu, AfterStartupInstallsOnTheMainThreadAndRebuildsFresh) {
  FakeShell shell;
  auto svc = app::NewAppService(&shell, nullptr);
  ASSERT_TRUE(svc->ServiceStartup(base::Context::Background()));
  ASSERT_EQ(shell.started.size(), 1u);
  shell.started[0]();  // the application has started
  svc->setupMenu();
  // Both totals cover startup, the started callback and the explicit call together: two installs,
  // two main-thread runs.
  EXPECT_EQ(shell.menuSets, 2);
  EXPECT_EQ(shell.mainThreadRuns, 2);
  // Nothing accumulates across builds.
  EXPECT_EQ(shell.top("File")->children.size(), 5u);
  EXPECT_EQ(shell.top("Help")->children.size(), 5u);
}

// With a null shell both calls must simply return, and the emitter is null too.
TEST(DesktopMenu, NoShellNoMenuNoBrowser) {
  auto svc = app::NewAppService(nullptr, nullptr);
  svc->setupMenu();
  svc->openExternalURL("https://a.test/");
  EXPECT_EQ(svc->emitter(), nullptr);
}

}  // namespace
