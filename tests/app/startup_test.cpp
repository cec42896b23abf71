/*
 * Checks how app::UserConfigDir picks its folder from two environment variables. An absolute
 * XDG_CONFIG_HOME is returned as it stands, an unset or empty one gives way to HOME with
 * "/.config" added, and a relative one is an error.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "common/env_var.h"

namespace {

using testutil::EnvVar;

TEST(UserConfigDir, FolderRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string want;  // the folder, or "error: <text>"
  } cases[] = {
      {"/x/conf", "/home/u", "/x/conf"},
      {std::nullopt, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},  // empty counts as unset
      {"rel/conf", "/home/u", "error: path in $XDG_CONFIG_HOME is relative"},
      {std::nullopt, std::nullopt, "error: neither $XDG_CONFIG_HOME nor $HOME are defined"},
      {std::nullopt, "", "error: neither $XDG_CONFIG_HOME nor $HOME are defined"},
  };
  for (const auto& c : cases) {
    EnvVar x("XDG_CONFIG_HOME", c.xdg);
    EnvVar h("HOME", c.home);
    auto got = app::UserConfigDir();
    // Value and error are folded into one string, so one comparison checks either outcome.
    EXPECT_EQ(got ? *got : "error: " + got.error().message(), c.want)
        << c.xdg.value_or("(unset)") << " / " << c.home.value_or("(unset)");
  }
}

}  // namespace
