#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/byte_budget.h"
#include "base/context.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/strings.h"
#include "base/timeutil.h"

namespace {

// A producer held by the budget goes on exactly when the consumer gives back
// enough; an open budget never holds an item that fits or one alone, nor a
// closed one anything.
TEST(ByteBudget, HoldsAProducerOnlyWhileTheBoundWouldBePassed) {
  base::ByteBudget budget(100);
  budget.Take(500);  // closed: nothing waits, not even past the bound
  budget.Give(500);
  budget.Open();
  budget.Take(150);  // alone, larger than the bound: goes through
  budget.Give(150);
  budget.Take(60);
  budget.Take(40);  // exactly at the bound
  EXPECT_EQ(budget.Held(), 100u);

  auto held = std::async(std::launch::async, [&] { budget.Take(30); });
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  budget.Give(20);  // 80 held: 30 more would still pass the bound
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  budget.Give(20);  // 60 held: room for 30
  held.get();
  EXPECT_EQ(budget.Held(), 90u);

  // The consumer's own thread is never held; closing lets a waiter go.
  budget.Force(200);
  auto waiting = std::async(std::launch::async, [&] { budget.Take(10); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  budget.Close();
  waiting.get();
  EXPECT_EQ(budget.Held(), 300u);
  budget.Give(1000);  // more than held: none left, never below
  EXPECT_EQ(budget.Held(), 0u);
}

TEST(Strings, GoWhiteSpace) {
  EXPECT_EQ(base::TrimSpace("\u00a0\u3000 hi \u2028\t"), "hi");
  EXPECT_EQ(base::TrimSpace("\u200b x"), "\u200b x");  // zero-width space is not white space
  auto f = base::Fields(" a\u00a0b\n\nc\u0085");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], "b");
  EXPECT_EQ(base::CollapseSpace("  one \t two\n"), "one two");
  // Encoded spaces separate words; invalid bytes are kept as part of a word.
  EXPECT_EQ(base::CollapseSpace("\u00a0a\u3000\u2028b\xff c\xe3\x80 "), "a b\xff c\xe3\x80");
  EXPECT_EQ(base::CollapseSpace("\u00a0 \n"), "");
}

// Trimming at the end reads from the end, yet must cut where a scan from the
// start cuts: invalid and truncated sequences are single non-space runes, and
// a space's bytes only count as one when they decode together.
TEST(Strings, TrimRightSpaceCutsAsAForwardScan) {
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"empty", "", ""},
      {"all ASCII space", " \t\n\r\v\f", ""},
      {"plain", "ab  \n", "ab"},
      {"encoded spaces after text", "x\u00a0\u3000\u2028 \u0085", "x"},
      {"space bytes split by ASCII", "x\xc2 \xa0", "x\xc2 \xa0"},
      {"lone NBSP byte is invalid, not space", "x\xa0", "x\xa0"},
      {"truncated lead before a space", "x\xe3\x80 ", "x\xe3\x80"},
      {"truncated ideographic space at the end", "x\xe3\x80", "x\xe3\x80"},
      {"continuation bytes then a real space", "x\x80\x80\xe3\x80\x80", "x\x80\x80"},
      {"only encoded spaces", "\u00a0\u3000", ""},
      {"non-space rune last", "a \u00e9", "a \u00e9"},
      {"space rune after a non-space rune in one run", "\u00e9\u00a0\n", "\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::TrimRightSpace(c.in), c.want);
    EXPECT_EQ(base::TrimSpace(" " + c.in), base::TrimLeftSpace(c.want));
  }
}

TEST(Strings, CutsNeverSplitARune) {
  std::string s = "ab\xc3\xa9\xe2\x82\xac";  // "abé€"
  EXPECT_EQ(base::CutBytes(s, 3), "ab");
  EXPECT_EQ(base::CutBytes(s, 4), "ab\xc3\xa9");
  EXPECT_EQ(base::CutBytes(s, 6), "ab\xc3\xa9");
  EXPECT_EQ(base::CutBytes(s, 100), s);
  EXPECT_EQ(base::CutRunes(s, 3), "ab\xc3\xa9");
  EXPECT_EQ(base::RuneCount(s), 4u);
}

TEST(Strings, CaseAndValidity) {
  EXPECT_EQ(base::ToLower("ÉCOLE Straße ΣΑ"), "école straße σα");
  EXPECT_EQ(base::ToUpper("école"), "ÉCOLE");
  EXPECT_TRUE(base::EqualFold("Ünïcode", "üNÏCODE"));
  EXPECT_TRUE(base::AsciiEqualFold("foreignObject", "FOREIGNOBJECT"));
  EXPECT_FALSE(base::AsciiEqualFold("Ü", "ü"));
  EXPECT_FALSE(base::AsciiEqualFold("div", "dive"));
  EXPECT_FALSE(base::ValidUTF8("a\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(base::ToValidUTF8("a\xff\xfe" "b"), "a\xef\xbf\xbd" "b");
}

TEST(Time, StoredForms) {
  auto t = base::ParseRFC3339("2024-03-05T10:20:30.5+02:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(base::FormatRFC3339(*t), "2024-03-05T08:20:30Z");
  auto s = base::ParseSQLiteTime("2024-03-05 08:20:30");
  ASSERT_TRUE(s);
  EXPECT_EQ(base::UnixSeconds(*s), base::UnixSeconds(*t));
  EXPECT_EQ(base::FormatSQLiteTime(*s), "2024-03-05 08:20:30");
  EXPECT_FALSE(base::ParseRFC3339("2024-03-05 08:20:30"));
  EXPECT_FALSE(base::ParseSQLiteTime("yesterday"));
}

TEST(Hash, DigestsAndIds) {
  EXPECT_EQ(base::SHA256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base::UUIDv5URL("https://example.com"), "4fd35a71-71ef-5a55-a9d9-aa75c889a6d0");
  EXPECT_EQ(base::UUIDv4().size(), 36u);
  static_assert(base::Fnv1a32("") == 2166136261u);
}

TEST(Error, WrapKeepsKind) {
  base::Error e = base::Wrap("open db", base::NoRow());
  EXPECT_EQ(e.message(), "open db: sql: no rows in result set");
  EXPECT_TRUE(e.is(base::ErrorKind::NoRow));
  auto f = []() -> base::Result<int> {
    int x = TRY(base::Result<int>(41));
    TRY_WRAP("step", base::Result<int>(base::Fail("boom")));
    return x;
  };
  EXPECT_EQ(f().error().message(), "step: boom");
}

TEST(Context, CancelReachesChildrenAndSleepers) {
  auto [parent, cancel] = base::Context::Background().WithCancel();
  auto [child, cancelChild] = parent.WithTimeout(std::chrono::hours(1));
  std::thread t([&] { cancel(); });
  EXPECT_FALSE(child.SleepFor(std::chrono::hours(1)));
  t.join();
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(child.Err()->is(base::ErrorKind::Canceled));
  EXPECT_FALSE(base::Context::Background().Done());

  auto [timed, c2] = base::Context::Background().WithTimeout(std::chrono::milliseconds(1));
  EXPECT_FALSE(timed.SleepFor(std::chrono::hours(1)));
  EXPECT_EQ(timed.Err()->message(), "context deadline exceeded");

  auto [late, c3] = parent.WithCancel();  // a child of a cancelled parent is born done
  EXPECT_TRUE(late.Done());
  bool fired = false;
  late.OnDone([&] { fired = true; });
  EXPECT_TRUE(fired);
}

}  // namespace
