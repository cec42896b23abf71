// The dev bridge's save dialog over a real folder: the names it hands out
// and the names it refuses.
#include "devserver/dialog_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/testutil.h"

namespace {

using namespace std::string_literals;

app::FileDialog named(std::string name) { return {.title = "Save", .suggestedName = std::move(name), .filters = {}}; }

TEST(DialogShell, TakenNamesAndSymbolicLinksGetTheNextNumber) {
  testutil::TempDir dir;
  devserver::DialogShell shell("", dir.path().string());
  std::ofstream(dir.file("report.csv")) << "earlier";
  // A link counts as taken whether or not its target exists.
  std::filesystem::create_symlink(dir.file("elsewhere.csv"), dir.file("report-2.csv"));
  std::filesystem::create_symlink(dir.file("report.csv"), dir.file("report-3.csv"));
  auto path = shell.ShowSaveDialog(named("sub/report.csv"));
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, dir.file("report-4.csv"));
  EXPECT_EQ(*shell.ShowSaveDialog(named("")), dir.file("export"));
}

// A NUL used to cut the path back to the folder, which exists under every
// number: the dialog never returned and held every later export.
TEST(DialogShell, RefusesControlCharactersInTheName) {
  testutil::TempDir dir;
  devserver::DialogShell shell("", dir.path().string());
  for (std::string name : {"\0"s, "a\0b.csv"s, "line\nbreak.csv"s, "tab\t.csv"s, "del\x7f.csv"s}) {
    SCOPED_TRACE(testing::PrintToString(name));
    auto path = shell.ShowSaveDialog(named(name));
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message().rfind("invalid file name \"", 0), 0u) << path.error().message();
  }
  // The dialog still answers afterwards.
  EXPECT_EQ(*shell.ShowSaveDialog(named("after.csv")), dir.file("after.csv"));
}

}  // namespace
