/*
 * Binds a small service to a registry and calls it the way a front end would: a name is hashed to
 * an id, the arguments come as a JSON array, and the outcome is JSON text or an error. The fixture
 * binds the methods anew before each of its tests, so no test sees another's counter. Most cases
 * go through the synchronous Call; the last test covers Dispatch, which answers through a
 * callback, and what happens to it after Close.
 */
#include "bind/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace {

struct Point {
  int64_t X = 0;
  std::string Label;
};
// An empty label is left out, so a Point with X = 3 is written {"x":3}. Reading also accepts the
// key "X" for "x", as a Points case below shows.
JSON_RECORD(Point, JSON_FIELD(Point, X, "x"), JSON_FIELD(Point, Label, "label", base::json::OmitEmpty))

// A small service with one method of each shape the registry supports.
struct Calc {
  int calls = 0;
  int64_t Add(int64_t a, int64_t b) { return a + b; }
  base::Result<std::string> Greet(const std::string& name) {
    if (name.empty()) return base::Fail("name is required");
    return "hello " + name;
  }
  base::Status Touch() {
    ++calls;
    return base::Ok();
  }
  void Reset() { calls = 0; }
  // A null second argument arrives as an empty optional and gives one copy of p; 2 gives two.
  base::Result<std::vector<Point>> Points(Point p, std::optional<int> n) const {
    return std::vector<Point>(n.value_or(1), p);
  }
  base::Result<int> Throws() { throw std::runtime_error("boom"); }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binding::Binder<Calc> b(reg, &calc);
    b.Add("Add", &Calc::Add)
        .Add("Greet", &Calc::Greet)
        .Add("Touch", &Calc::Touch)
        .Add("Reset", &Calc::Reset)
        .Add("Points", &Calc::Points)
        .Add("Throws", &Calc::Throws);
  }
  binding::Outcome call(std::string_view name, std::string_view args) {
    auto v = base::json::Parse(args);
    EXPECT_TRUE(v) << args;
    return reg.Call(binding::MethodID(name), *v);
  }
  // The binder gets calc's address, so calc must outlive the calls. Declared before reg, it is
  // destroyed after it.
  Calc calc;
  binding::Registry reg;
};

TEST(MethodID, MatchesTheFrontEndsHash) {
  EXPECT_EQ(binding::MethodID("StartCrawl"), 2431588212u);
  EXPECT_EQ(binding::MethodID("ListProperties"), 649758450u);
}

TEST_F(RegistryTest, EncodesResults) {
  // The rows share one calc and run in order; the check after the loop depends on Touch coming
  // before Reset.
  struct Case {
    std::string_view method, args, want;
  } cases[] = {
      {"Add", "[2, 40]", "42"},
      {"Greet", R"(["Ada"])", R"("hello Ada")"},
      {"Touch", "[]", "null"},
      {"Reset", "null", "null"},  // null stands for no arguments
      {"Points", R"([{"x": 3}, 2])", R"([{"x":3},{"x":3}])"},
      {"Points", R"([{"X": 1, "label": "<a&b>"}, null])", R"([{"x":1,"label":"\u003ca\u0026b\u003e"}])"},
  };
  for (const auto& c : cases) {
    auto got = call(c.method, c.args);
    ASSERT_TRUE(got) << c.method << " " << c.args << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.method << " " << c.args;
  }
  EXPECT_EQ(calc.calls, 0);  // Touch then Reset
}

TEST_F(RegistryTest, ReportsBadCallsAsErrors) {
  // Argument positions in the messages count from 1. Errors found around the call, a thrown
  // exception included, carry the method's name in front.
  struct Case {
    std::string_view method, args, want;
  } cases[] = {
      {"Add", "[1]", "Add: expected 2 arguments, got 1"},
      {"Greet", "[]", "Greet: expected 1 argument, got 0"},
      {"Touch", "[1]", "Touch: expected 0 arguments, got 1"},
      {"Add", R"([1, "2"])", "Add: argument 2: json: cannot unmarshal string into Go value of type int64"},
      {"Add", "[1.5, 2]", "Add: argument 1: json: cannot unmarshal number 1.5 into Go value of type int64"},
      {"Greet", "[7]", "Greet: argument 1: json: cannot unmarshal number into Go value of type string"},
      {"Points", R"([{"x": "no"}, 1])",
       "Points: argument 1: json: cannot unmarshal string into Go struct field Point.x of type int64"},
      {"Add", R"({"a": 1})", "Add: arguments must be a JSON array"},
      {"Greet", R"([""])", "name is required"},  // the method's own error, unchanged
      {"Throws", "[]", "Throws: boom"},
  };
  for (const auto& c : cases) {
    auto got = call(c.method, c.args);
    ASSERT_FALSE(got) << c.method << " " << c.args << " gave " << *got;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// What a caller may learn of the bound methods: names and the JSON kinds of
// their parameters.
TEST_F(RegistryTest, DescribesItsMethods) {
  std::vector<std::string> names = reg.Names();
  // Sorted first, so the test does not depend on the order Names returns.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Add", "Greet", "Points", "Reset", "Throws", "Touch"}));
  // One letter per parameter: the optional int of Points is a plain "i", so its being optional
  // does not show.
  struct Case {
    std::string_view method, kinds;
  } cases[] = {{"Add", "ii"}, {"Greet", "s"}, {"Touch", ""}, {"Points", "oi"}};
  for (const auto& c : cases) EXPECT_EQ(reg.Params(binding::MethodID(c.method)), c.kinds) << c.method;
  // An unknown id gives the same empty text as Touch, which has no parameters; Has tells the two
  // apart.
  EXPECT_EQ(reg.Params(12345), "");
}

TEST_F(RegistryTest, UnknownIdAndReplyBody) {
  auto got = reg.Call(12345, base::json::Value::MakeArray());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(base::ErrorKind::NotFound));
  EXPECT_FALSE(reg.Has(12345));
  EXPECT_EQ(reg.Name(binding::MethodID("Greet")), "Greet");

  // A result is already JSON and goes in as it is, whereas error text is quoted and escaped.
  EXPECT_EQ(binding::ReplyJSON(std::string(R"({"a":1})")), R"({"result":{"a":1}})");
  EXPECT_EQ(binding::ReplyJSON(base::Fail("bad <thing>")), R"({"error":"bad \u003cthing\u003e"})");
}

TEST_F(RegistryTest, DispatchRunsOnItsOwnThreadAndCloseRefusesNewCalls) {
  std::promise<std::pair<std::thread::id, binding::Outcome>> p;
  reg.Dispatch(binding::MethodID("Add"), *base::json::Parse("[1,2]"),
               [&](binding::Outcome o) { p.set_value({std::this_thread::get_id(), std::move(o)}); });
  // Waits for the callback, which uses p by reference.
  auto [tid, out] = p.get_future().get();
  EXPECT_NE(tid, std::this_thread::get_id());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "3");

  EXPECT_TRUE(reg.Close(std::chrono::seconds(5)));
  std::optional<binding::Outcome> late;
  reg.Dispatch(binding::MethodID("Add"), *base::json::Parse("[1,2]"), [&](binding::Outcome o) { late = std::move(o); });
  // Checked without waiting: once closed, Dispatch must run the callback before it returns. The
  // optional shows that it ran, the outcome inside that the call was refused.
  ASSERT_TRUE(late);
  ASSERT_FALSE(*late);
  EXPECT_EQ(late->error().message(), "application is shutting down");
}

}  // namespace
