/*
 * Opens the program against a temporary folder and checks what it logs and what it leaves on disk.
 * The fixture saves the two environment variables that decide the configuration folder, sends log
 * output to a list shared by the tests, and undoes both afterwards. Each test sets the variables
 * before calling OpenProgram, then compares the collected lines with their time prefix removed.
 */
#include "app/program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>

#include "base/log.h"
#include "common/testutil.h"

namespace {

std::mutex programLogMu;
// Lives outside the fixture because capture is a free function, so lines outlast a test and SetUp
// has to clear them.
std::vector<std::string> programLogLines;
void capture(std::string_view line) {
  std::lock_guard l(programLogMu);
  programLogLines.emplace_back(line);
}

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable that was not set gets no entry, which tells TearDown to unset it instead of
    // restoring an empty value.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* old = getenv(v)) saved[v] = old;
    programLogLines.clear();
    base::SetLogSink(capture);
  }
  void TearDown() override {
    base::SetLogSink(nullptr);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
      if (saved.contains(v))
        setenv(v, saved[v].c_str(), 1);
      else
        unsetenv(v);
    }
  }
  // The log lines without their time prefix ("2006/01/02 15:04:05 ") and
  // line end.
  std::vector<std::string> lines() {
    std::lock_guard l(programLogMu);
    std::vector<std::string> out;
    for (std::string s : programLogLines) {
      if (!s.empty() && s.back() == '\n') s.pop_back();
      // The prefix is 10 characters of date, a space, 8 of time and a space: 20 in all.
      out.push_back(s.size() > 20 ? s.substr(20) : s);
    }
    return out;
  }
  std::map<std::string, std::string> saved;
  testutil::TempDir dir;
};

TEST_F(ProgramStart, OpensTheStoreUnderTheConfigurationFolder) {
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto p = app::OpenProgram();
  ASSERT_TRUE(p);
  EXPECT_EQ(lines(), (std::vector<std::string>{"configDir: " + dir.path().string()}));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "quorvanel" / "quorvanel.db"));
  auto list = p->queries.ListProperties(base::Context::Background());
  EXPECT_TRUE(list) << list.error().message();
  binding::Registry r;
  EXPECT_TRUE(p->Close(r, nullptr));
}

TEST_F(ProgramStart, FailsBeforeCreatingAnything) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string line;
  } cases[] = {
      {std::nullopt, std::nullopt, "neither $XDG_CONFIG_HOME nor $HOME are defined"},
      {"relative/conf", dir.path().string(), "path in $XDG_CONFIG_HOME is relative"},
  };
  // In the second case HOME is usable, yet a relative XDG_CONFIG_HOME still fails rather than
  // falling back to it.
  for (const auto& c : cases) {
    programLogLines.clear();
    for (auto [name, value] : {std::pair{"XDG_CONFIG_HOME", c.xdg}, std::pair{"HOME", c.home}}) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
    EXPECT_FALSE(app::OpenProgram());
    EXPECT_EQ(lines(), (std::vector<std::string>{c.line}));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(ProgramStart, UnopenableDatabase) {
  // The database folder's name is taken by a file.
  testutil::WriteFile(dir.path() / "quorvanel", "not a folder");
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_FALSE(app::OpenProgram());
  auto got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "configDir: " + dir.path().string());
  // Guards the read of index 8 below, the first character after the 8 of "open db:".
  ASSERT_GT(got[1].size(), 8u);
  EXPECT_EQ(got[1].substr(0, 8), "open db:");
  EXPECT_NE(got[1][8], ' ');  // the error follows the colon directly
}

}  // namespace
