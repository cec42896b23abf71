// The shared pieces of every export: CSV quoting (with the spreadsheet
// formula guard), the file-name stem, the byte-order mark, the headless
// error and the JSON layout of indented documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/frame.h"

namespace {

TEST(CsvEscape, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"a\"b", "\"a\"\"b\""},
      {"line\n", "\"line\n\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" padded ; with\ttab ", " padded ; with\ttab "},
      // A leading formula character is disarmed with an apostrophe, inside quotes.
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "\"'+1\""},
      {"-sale-", "\"'-sale-\""},
      {"@cmd", "\"'@cmd\""},
      // So is a leading tab or carriage return, which spreadsheets drop
      // before reading the rest as a formula.
      {"\t=1+1", "\"'\t=1+1\""},
      {"\r=1+1", "\"'\r=1+1\""},
      {"a=b", "a=b"},
      {"Café — Ünïon", "Café — Ünïon"},
  };
  for (const auto& c : cases) EXPECT_EQ(exports::csvEscape(c.in), c.want) << c.in;
  EXPECT_EQ(exports::csvEscape("a\"b").size(), 6u);
}

TEST(FileNameStem, KeepsAsciiLettersDigitsHyphensUnderscores) {
  struct Case {
    std::string name;
    int64_t id;
    std::string want;
  } cases[] = {
      {"My Site 2", 1, "mysite2"},
      {"Café Ünïon", 1, "cafnon"},
      {"Ελληνικά", 7, "property-7"},
      {"", 3, "property-3"},
      {"My_Site-2024", 1, "my_site-2024"},
      {"a/b\\c.d", 1, "abcd"},
  };
  for (const auto& c : cases) EXPECT_EQ(exports::fileNameStem(c.name, c.id), c.want) << c.name;
}

TEST(DateStamp, IsTheLocalCalendarDate) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_isdst = -1;
  EXPECT_EQ(exports::dateStamp(std::chrono::system_clock::from_time_t(std::mktime(&tm))), "2026-01-05");
}

// A sink that fails its n-th write.
class FailingSink : public exports::ByteSink {
 public:
  explicit FailingSink(int failAt) : failAt_(failAt) {}
  base::Status Write(std::string_view b) override {
    if (++writes == failAt_) return base::Fail("disk full");
    out.append(b);
    return base::Ok();
  }
  int writes = 0;
  std::string out;

 private:
  int failAt_;
};

TEST(WriteCSVWithBOM, MarkThenTextAndUnwrappedErrors) {
  exports::StringSink empty;
  ASSERT_TRUE(exports::writeCSVWithBOM(empty, ""));
  EXPECT_EQ(empty.out, "\xEF\xBB\xBF");

  exports::StringSink s;
  ASSERT_TRUE(exports::writeCSVWithBOM(s, "a,b\r\n1,2\n"));
  EXPECT_EQ(s.out, "\xEF\xBB\xBF" "a,b\r\n1,2\n");  // line endings as given

  FailingSink markFails(1);
  auto st = exports::writeCSVWithBOM(markFails, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_EQ(markFails.writes, 1);  // the text is never tried

  FailingSink textFails(2);
  st = exports::writeCSVWithBOM(textFails, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_EQ(textFails.out, "\xEF\xBB\xBF");
}

// A block of 8 bytes: the bytes come out whole and in order whatever the
// sizes of the writes (smaller than, equal to, larger than the block, empty),
// in as few hand-ons as the block allows, and a failing hand-on is the
// failing call's error.
TEST(BufferedSink, HandsOnEveryByteInOrderInBlocks) {
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> handedOn;  // after Flush
  } cases[] = {
      {{}, {}},
      {{""}, {}},
      {{"abc"}, {"abc"}},
      {{"abc", "defg"}, {"abcdefg"}},
      {{"abc", "defgh"}, {"abc", "defgh"}},
      {{"abcdefgh"}, {"abcdefgh"}},
      {{"a", "0123456789", "b"}, {"a", "0123456789", "b"}},
      {{"abcd", "efgh", "ij"}, {"abcd", "efghij"}},
      {{"abcdefg", "", "h", "i"}, {"abcdefg", "hi"}},
  };
  for (const auto& c : cases) {
    class Recording : public exports::ByteSink {
     public:
      base::Status Write(std::string_view b) override {
        got.emplace_back(b);
        return base::Ok();
      }
      std::vector<std::string> got;
    } to;
    exports::BufferedSink sink(to, 8);
    std::string all;
    for (const auto& w : c.writes) {
      ASSERT_TRUE(sink.Write(w));
      all += w;
    }
    ASSERT_TRUE(sink.Flush());
    ASSERT_TRUE(sink.Flush());  // nothing left: no empty hand-on
    EXPECT_EQ(to.got, c.handedOn) << all;
  }

  struct Failure {
    int failAt;             // the hand-on that fails
    size_t failingWrite;    // the write (of "abcde" five times) that answers it; 5 is Flush
  } failures[] = {{1, 1}, {2, 2}, {5, 5}};
  for (const auto& f : failures) {
    FailingSink to(f.failAt);
    exports::BufferedSink sink(to, 8);
    size_t failed = 0;
    for (size_t i = 0; i < 5 && failed == 0; ++i) {
      auto st = sink.Write("abcde");
      if (!st) {
        EXPECT_EQ(st.error().message(), "disk full");
        failed = i;
      }
    }
    if (failed == 0) {
      auto st = sink.Flush();
      ASSERT_FALSE(st) << f.failAt;
      EXPECT_EQ(st.error().message(), "disk full");
      failed = 5;
    }
    EXPECT_EQ(failed, f.failingWrite) << f.failAt;
  }
}

TEST(HeadlessError, IsOneRecognisableValue) {
  const base::Error& e = exports::HeadlessError();
  EXPECT_EQ(&e, &exports::HeadlessError());
  EXPECT_EQ(e.message(), "export requires desktop app (use API export endpoints for headless)");
  EXPECT_TRUE(exports::IsHeadlessError(e));
  EXPECT_FALSE(exports::IsHeadlessError(base::Error(e.message())));  // the same words from elsewhere
  EXPECT_FALSE(exports::IsHeadlessError(base::Wrap("save dialog", e)));
}

TEST(WriteFileWhole, CreatesTruncatesAndNamesThePathOnFailure) {
  std::string dir = ::testing::TempDir() + "/qv-frame-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string path = dir + "/out.txt";
  ASSERT_TRUE(exports::writeFileWhole(path, "a much longer first content"));
  ASSERT_TRUE(exports::writeFileWhole(path, "short"));
  std::ifstream in(path);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "short");
  auto bad = exports::writeFileWhole(dir + "/missing/out.txt", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "open " + dir + "/missing/out.txt: no such file or directory");
  std::filesystem::remove_all(dir);
}

// A symbolic link planted where the export goes is refused, whether its
// target exists (it would be overwritten) or not (it would be created).
TEST(WriteFileWhole, RefusesASymbolicLinkInThePathsPlace) {
  std::string dir = ::testing::TempDir() + "/qv-frame-link-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir + "/precious.txt") << "keep me";
  }
  std::filesystem::create_symlink(dir + "/precious.txt", dir + "/to-existing.csv");
  std::filesystem::create_symlink(dir + "/elsewhere.txt", dir + "/to-missing.csv");
  for (std::string name : {"to-existing.csv", "to-missing.csv"}) {
    SCOPED_TRACE(name);
    auto st = exports::writeFileWhole(dir + "/" + name, "export");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "open " + dir + "/" + name + ": too many levels of symbolic links");
  }
  std::ifstream in(dir + "/precious.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere.txt"));
  std::filesystem::remove_all(dir);
}

TEST(IndentJSON, LaysOutLikeTwoSpaceIndentation) {
  EXPECT_EQ(exports::indentJSON(R"({"a":1,"b":{},"c":[],"d":{"x":"a,b:{c}","y":[1,2]},"e":"q\"}"})"),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"x\": \"a,b:{c}\",\n"
            "    \"y\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  },\n"
            "  \"e\": \"q\\\"}\"\n"
            "}");
  EXPECT_EQ(exports::indentJSON("null"), "null");
}

}  // namespace
