#include "base/json.h"
#include "base/json_float32.h"
#include "base/strings.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using base::json::Marshal;
using base::json::Unmarshal;
using base::json::Value;

TEST(JsonFloat, GoForms) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {100, "100"},     {0.5, "0.5"},       {1e-7, "1e-7"},       {1e21, "1e+21"},
      {1e20, "100000000000000000000"},      {-0.000001, "-0.000001"}, {123.456, "123.456"},
      {0, "0"},         {2.5e-10, "2.5e-10"}, {1.0 / 3, "0.3333333333333333"},
      {12345678901234567890.0, "12345678901234567000"}, {-1.5e18, "-1500000000000000000"},
      {12345678901234567.5, "12345678901234568"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::json::FormatFloat(c.in), c.out) << c.in;
}

TEST(JsonString, EscapesLikeGo) {
  EXPECT_EQ(base::json::Quote("<a href=\"x\">&</a>"), "\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\"");
  EXPECT_EQ(base::json::Quote("line\u2028sep\u2029"), "\"line\\u2028sep\\u2029\"");
  EXPECT_EQ(base::json::Quote("tab\tnl\n\x01"), "\"tab\\tnl\\n\\u0001\"");
  // Each invalid byte becomes one U+FFFD escape.
  EXPECT_EQ(base::json::Quote("a\xff\xfe" "b"), "\"a\\ufffd\\ufffdb\"");
  EXPECT_EQ(base::json::Quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

// The text a script engine reads without widening it: every character past
// ASCII as its escape, the value unchanged.
TEST(JsonString, EscapeNonASCIIKeepsTheValueInASCII) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {R"({"t":"plain \"q\" \u00e9"})", R"({"t":"plain \"q\" \u00e9"})"},
      {"{\"t\":\"caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5\"}", R"({"t":"caf\u00e9 \u2014 \u65e5"})"},
      {"[\"\xf0\x9f\x98\x80\"]", R"(["\ud83d\ude00"])"},  // past U+FFFF: a surrogate pair
      {"[\"a\xff" "b\"]", R"(["a\ufffdb"])"},                 // not UTF-8: as the writer writes it
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string got = base::json::EscapeNonASCII(c.in);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(base::IsASCII(got));
  }
  // The value read back is the one written, for a record of every kind of text.
  const std::string record = base::json::Quote("Ünïcödé — 日本語 😀 <tag> \"quoted\"\n" + std::string(40, 'x'));
  auto before = base::json::Parse(record), after = base::json::Parse(base::json::EscapeNonASCII(record));
  ASSERT_TRUE(before && after);
  EXPECT_EQ(base::json::Write(*before), base::json::Write(*after));
  // The check reads past the eight-byte steps.
  for (size_t at : {0, 7, 8, 15, 39}) {
    std::string s(40, 'a');
    s[at] = '\xc3';
    EXPECT_FALSE(base::IsASCII(s)) << at;
  }
  EXPECT_TRUE(base::IsASCII(std::string(41, 'a')));
}

// Go's quoting spelled out one rune at a time, the plain form the writer's
// copy-whole-runs quoting must agree with byte for byte.
std::string jsonTestReferenceQuote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\b') {
        out += "\\b";
      } else if (c == '\f') {
        out += "\\f";
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    size_t n;
    char32_t r = base::DecodeRune(s, i, &n);
    if (r == base::kRuneError && n == 1)
      out += "\\ufffd";
    else if (r == 0x2028 || r == 0x2029)
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    else
      out.append(s.substr(i, n));
    i += n;
  }
  return out + "\"";
}

TEST(JsonWriter, StringsAndNumbersMatchTheReferenceForms) {
  std::vector<std::string> strings = {
      "", "plain", "https://example.com/a?b=1&c=<2>", "\"quoted\" \\ back", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "line\xe2\x80\xa8sep\xe2\x80\xa9", "\x7f del stays", "\xff", "a\xc3", "\xe2\x80", "\xc0\xaf overlong",
      "\xed\xa0\x80 surrogate", "\xf4\x90\x80\x80 beyond", "<", "end&", std::string(1000, 'x') + "<" + std::string(1000, 'y'),
      std::string("nul\0in", 6)};
  for (int c = 0; c < 0x20; ++c) strings.push_back(std::string(1, static_cast<char>(c)) + "x" + static_cast<char>(c));
  // Pieces glued in many orders, so escapes land first, last, side by side
  // and between clean runs of every length.
  const std::vector<std::string> pieces = {"a", "bc", "<", ">", "&", "\"", "\\", "\n", "\x01", "\xc3\xa9", "\xe2\x80\xa8",
                                           "\xf0\x9f\x98\x80", "\xff", "\xe2\x82", "/", " ", "\x7f"};
  uint32_t h = 12345;
  for (int k = 0; k < 3000; ++k) {
    std::string s;
    for (int n = k % 9; n > 0; --n) {
      h = h * 1664525u + 1013904223u;
      s += pieces[(h >> 8) % pieces.size()];
    }
    strings.push_back(s);
  }
  for (const auto& s : strings) {
    const std::string want = jsonTestReferenceQuote(s);
    ASSERT_EQ(base::json::Quote(s), want) << testing::PrintToString(s);
    base::json::Writer w;
    w.BeginObject();
    w.Key(s);
    w.String(s);
    w.EndObject();
    ASSERT_EQ(w.str(), "{" + want + ":" + want + "}") << testing::PrintToString(s);
  }

  const int64_t ints[] = {0, 1, -1, 9, 10, -10, 1234567890123, std::numeric_limits<int64_t>::max(),
                          std::numeric_limits<int64_t>::min()};
  for (int64_t i : ints) {
    base::json::Writer w;
    w.Int(i);
    EXPECT_EQ(w.str(), std::to_string(i));
  }
  for (uint64_t u : {uint64_t{0}, uint64_t{42}, std::numeric_limits<uint64_t>::max()}) {
    base::json::Writer w;
    w.Uint(u);
    EXPECT_EQ(w.str(), std::to_string(u));
  }
  const double doubles[] = {0, -0.0, 1, -1, 3, -7, 0.5, -2.5, 1e-7, 100, 1e15, 1e15 + 1, 9007199254740991.0,
                            9007199254740992.0, 9007199254740994.0, -9007199254740992.0, 1e16, 1e20, 1e21,
                            123456789012345678.0, 1e300, 5e-324, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double d : doubles) {
    base::json::Writer w;
    w.Double(d);
    EXPECT_EQ(w.str(), base::json::FormatFloat(d)) << d;
  }
  EXPECT_EQ(base::json::FormatFloat(-0.0), "-0");

  // Separators around empty containers and mixed values.
  base::json::Writer w;
  w.BeginArray();
  w.BeginArray();
  w.EndArray();
  w.BeginObject();
  w.EndObject();
  w.Int(-3);
  w.Double(-0.0);
  w.Double(2.5);
  w.BeginObject();
  w.Key("k");
  w.BeginArray();
  w.EndArray();
  w.Key("<");
  w.Null();
  w.EndObject();
  w.EndArray();
  EXPECT_EQ(w.str(), R"([[],{},-3,-0,2.5,{"k":[],"\u003c":null}])");
}

TEST(JsonParse, ErrorsAreReportedNotThrown) {
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"nul", "unexpected end of JSON input"},
      {"[1] x", "invalid character 'x' after top-level value"},
      // Numbers no double holds are errors, not 0; a syntax error still wins.
      {"1.8e308", "json: cannot unmarshal number 1.8e308 into Go value of type float64"},
      {"{\"a\":[1,-1e9999,2e400]}", "json: cannot unmarshal number -1e9999 into Go value of type float64"},
      {"[1e99999999999999999999999]", "json: cannot unmarshal number 1e99999999999999999999999 into Go value of type float64"},
      {"[1e400,]", "invalid character ']' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    auto v = base::json::Parse(c.in);
    ASSERT_FALSE(v) << c.in;
    EXPECT_EQ(v.error().message(), c.err) << c.in;
  }
  std::string deep(5000, '[');
  EXPECT_FALSE(base::json::Parse(deep + std::string(5000, ']')));
}

TEST(JsonParse, StringsAndNumbers) {
  auto v = base::json::Parse(R"({"s":"\u00e9\ud83d\ude00\ud800x","n":1e3,"i":-12,"b":true,"z":null,"a":[1,"x"]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("s")->asString(), "\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdx");
  EXPECT_EQ(v->find("n")->asDouble(), 1000);
  EXPECT_EQ(v->find("n")->numberText(), "1e3");
  EXPECT_TRUE(v->find("z")->isNull());
  EXPECT_EQ(v->find("a")->size(), 2u);
  // The edges of a double's range, and numbers too close to zero, read as Go
  // reads them.
  struct Edge {
    const char* in;
    double want;
  } edges[] = {{"1.7976931348623157e308", 1.7976931348623157e308},
               {"-1.7976931348623157e308", -1.7976931348623157e308},
               {"179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
                1.7976931348623157e308},
               {"1e-400", 0},
               {"-0.0000000000001e-350", 0},
               {"0e99999", 0}};
  for (const Edge& e : edges) {
    auto n = base::json::Parse(e.in);
    ASSERT_TRUE(n) << e.in << ": " << n.error().message();
    EXPECT_EQ(n->asDouble(), e.want) << e.in;
  }
  // Objects written back come out with sorted keys, numbers in Go form.
  EXPECT_EQ(base::json::Write(*v), R"({"a":[1,"x"],"b":true,"i":-12,"n":1000,"s":"é😀�x","z":null})");
}

// Objects built member by member: replacing keeps one member per key, the
// last duplicate of a parsed object is the one replaced (the one find and the
// writer see), and members added through object() are still found.
TEST(JsonValue, SetReplacesAndAddsAtEverySize) {
  for (int n : {5, 31, 32, 33, 1000}) {
    SCOPED_TRACE(n);
    Value v;
    std::map<std::string, int64_t> want;
    for (int i = 0; i < n; ++i) {
      std::string key = "k" + std::to_string((i * 7919) % n);
      v.set(key, int64_t{i});
      want[key] = i;
    }
    for (int i = 0; i < n; i += 2) {
      std::string key = "k" + std::to_string(i);
      v[key] = Value(int64_t{-i});
      want[key] = -i;
    }
    EXPECT_EQ(v.size(), static_cast<size_t>(n));
    for (const auto& [key, x] : want) {
      ASSERT_NE(v.find(key), nullptr) << key;
      EXPECT_EQ(v.find(key)->asDouble(), x) << key;
    }
    EXPECT_EQ(v.find("absent"), nullptr);
    EXPECT_EQ(base::json::Write(v), Marshal(want));

    v.object().emplace_back("late", Value(int64_t{1}));
    v.set("late", int64_t{2});
    EXPECT_EQ(v.size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(v.find("late")->asDouble(), 2);
  }
  for (int n : {3, 40}) {
    std::string text = R"({"a":1)";
    for (int i = 0; i < n; ++i) text += ",\"x" + std::to_string(i) + "\":0";
    text += R"(,"a":2})";
    auto v = base::json::Parse(text);
    ASSERT_TRUE(v);
    v->set("a", int64_t{3});
    EXPECT_EQ(v->find("a")->asDouble(), 3);
    EXPECT_NE(base::json::Write(*v).find(R"("a":3)"), std::string::npos) << n;
  }
}

// Past a few members set and operator[] find keys through a table: members
// stay in the order they were first added, a replaced key keeps its place,
// every key is found, and the table follows copies and changes made through
// object() (appends and removals through a reference kept across set).
TEST(JsonValue, LargeObjectKeepsOrderAndFindsEveryKey) {
  constexpr int n = 5000;
  Value v;
  for (int i = 0; i < n; ++i) v.set("k" + std::to_string(i), int64_t{i});
  for (int i = 0; i < n; i += 3) v.set("k" + std::to_string(i), int64_t{-i});
  ASSERT_EQ(v.size(), static_cast<size_t>(n));
  const auto& members = std::as_const(v).object();
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(members[i].first, "k" + std::to_string(i));
    EXPECT_EQ(members[i].second.asDouble(), i % 3 == 0 ? -i : i) << i;
    ASSERT_EQ(v.find("k" + std::to_string(i)), &members[i].second) << i;
  }
  EXPECT_EQ(v.find("k" + std::to_string(n)), nullptr);

  // A copy has its own members; changing it leaves the original alone.
  Value copy = v;
  copy.set("k7", "changed");
  copy.set("extra", true);
  EXPECT_EQ(copy.find("k7")->asString(), "changed");
  EXPECT_EQ(v.find("k7")->asDouble(), 7);
  EXPECT_EQ(v.find("extra"), nullptr);
  EXPECT_EQ(copy.size(), static_cast<size_t>(n + 1));

  // Appended through a reference kept across set, then removed.
  auto& kept = v.object();
  v.set("a", int64_t{1});
  kept.emplace_back("b", int64_t{2});
  v.set("b", int64_t{3});
  EXPECT_EQ(v.size(), static_cast<size_t>(n + 2));
  EXPECT_EQ(v.find("b")->asDouble(), 3);
  kept.erase(kept.begin(), kept.begin() + n);
  v.set("b", int64_t{4});
  v["k1"] = Value(int64_t{5});
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(base::json::Write(v), R"({"a":1,"b":4,"k1":5})");

  // A parsed object with a key twice: the last one is replaced at any size.
  std::string text = "{\"d\":1";
  for (int i = 0; i < 100; ++i) text += ",\"x" + std::to_string(i) + "\":0";
  text += ",\"d\":2}";
  auto parsed = base::json::Parse(text);
  ASSERT_TRUE(parsed);
  for (int i = 0; i < 100; ++i) parsed->set("y" + std::to_string(i), int64_t{i});
  parsed->set("d", int64_t{3});
  EXPECT_EQ(parsed->object().front().second.asDouble(), 1);
  EXPECT_EQ(parsed->find("d")->asDouble(), 3);
  EXPECT_EQ(parsed->size(), 202u);
}

struct Inner {
  std::string Name;
  int64_t Count = 0;
};
JSON_RECORD(Inner, JSON_FIELD(Inner, Name, "name"), JSON_FIELD(Inner, Count, "count", base::json::OmitEmpty))

struct Outer {
  std::string Title = "default";
  int64_t Size = 7;
  double Ratio = 0;
  bool Flag = false;
  std::vector<std::string> Tags;
  std::vector<std::string> Always;
  std::map<std::string, int64_t> Counts;
  std::optional<Inner> Child;
  Inner Plain;
  Value Any;
};
JSON_RECORD(Outer, JSON_FIELD(Outer, Title, "title"), JSON_FIELD(Outer, Size, "size", base::json::OmitEmpty),
            JSON_FIELD(Outer, Ratio, "ratio"), JSON_FIELD(Outer, Flag, "flag", base::json::OmitEmpty),
            JSON_FIELD(Outer, Tags, "tags"), JSON_FIELD(Outer, Always, "always", base::json::EmptyList),
            JSON_FIELD(Outer, Counts, "counts", base::json::OmitEmpty),
            JSON_FIELD(Outer, Child, "child", base::json::OmitEmpty),
            JSON_FIELD(Outer, Plain, "plain", base::json::OmitEmpty), JSON_FIELD(Outer, Any, "any"))

TEST(JsonRecord, WritesDeclaredOrderAndOmitRules) {
  Outer o;
  o.Size = 0;
  EXPECT_EQ(Marshal(o),
            R"({"title":"default","ratio":0,"tags":null,"always":[],"plain":{"name":""},"any":null})");
  o.Counts = {{"b", 2}, {"a", 1}};
  o.Child = Inner{"x", 3};
  o.Ratio = 1e-7;
  EXPECT_EQ(Marshal(o),
            R"({"title":"default","ratio":1e-7,"tags":null,"always":[],"counts":{"a":1,"b":2},)"
            R"("child":{"name":"x","count":3},"plain":{"name":""},"any":null})");
}

TEST(JsonRecord, DecodesIntoDefaults) {
  Outer o;
  // Missing keys keep defaults; null leaves a scalar alone; case-insensitive keys.
  ASSERT_TRUE(Unmarshal(R"({"TITLE":null,"Ratio":0.25,"unknown":{"deep":[1]},"tags":["a"]})", o));
  EXPECT_EQ(o.Title, "default");
  EXPECT_EQ(o.Size, 7);
  EXPECT_EQ(o.Ratio, 0.25);
  EXPECT_EQ(o.Tags, std::vector<std::string>{"a"});

  // A wrong type is reported; the other fields still fill.
  Outer p;
  auto st = Unmarshal(R"({"size":"big","title":"t","child":{"count":1.5,"name":"n"},"flag":true})", p);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "json: cannot unmarshal string into Go struct field Outer.size of type int64");
  EXPECT_EQ(p.Title, "t");
  EXPECT_EQ(p.Size, 7);
  EXPECT_TRUE(p.Flag);
  ASSERT_TRUE(p.Child);
  EXPECT_EQ(p.Child->Name, "n");
  EXPECT_EQ(p.Child->Count, 0);

  // null empties lists, maps and optionals.
  Outer q;
  q.Tags = {"x"};
  q.Child = Inner{};
  ASSERT_TRUE(Unmarshal(R"({"tags":null,"child":null})", q));
  EXPECT_TRUE(q.Tags.empty());
  EXPECT_FALSE(q.Child);

  // A case-folded key fills the field as well; later keys overwrite earlier ones.
  Outer r;
  ASSERT_TRUE(Unmarshal(R"({"title":"exact","Title":"folded"})", r));
  EXPECT_EQ(r.Title, "folded");
}

TEST(JsonRecord, IntegerRanges) {
  struct Case {
    const char* in;
    bool ok;
    int64_t want;
  } cases[] = {
      {R"({"size":9007199254740993})", true, 9007199254740993LL},
      {R"({"size":1e2})", false, 7},
      {R"({"size":99999999999999999999})", false, 7},
      {R"({"size":-3})", true, -3},
  };
  for (const auto& c : cases) {
    Outer o;
    EXPECT_EQ(static_cast<bool>(Unmarshal(c.in, o)), c.ok) << c.in;
    EXPECT_EQ(o.Size, c.want) << c.in;
  }
}

}  // namespace

TEST(JSONFloat32, ShortestFormsThatReadBackToTheSameFloat) {
  struct Case {
    float f;
    const char* want;
  };
  const Case cases[] = {
      {0.1f, "0.1"},          {-0.0123f, "-0.0123"}, {1e-7f, "1e-7"},      {1.5e-6f, "0.0000015"},
      {100, "100"},           {16777216, "16777216"}, {1e20f, "100000000000000000000"}, {1e21f, "1e+21"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::json::FormatFloat32(c.f), c.want) << c.want;
  std::vector<float> v;
  ASSERT_TRUE(base::json::Unmarshal("[0.1,-2e-7,3]", v));
  EXPECT_EQ(base::json::Marshal(v), "[0.1,-2e-7,3]");
}

namespace {

// A large object decoded in parts must give Unmarshal's answer and error:
// members whose texts hold commas, brackets and escaped quotes near the
// cuts, a key repeated across parts, and texts that are not one object.
TEST(JsonObjectInParts, SameAsUnmarshal) {
  std::string big = " {";
  for (int i = 0; i < 60000; ++i) {
    if (i > 0) big += ",\n";
    big += "\"/p" + std::to_string(i % 50000) + "?a=1,b={2}\\\"" + "\":{\"n\":" + std::to_string(i) +
           ",\"tags\":[\"x,y\",\"}]\",\"\\\\\"]}";
  }
  big += "} ";
  auto decode = [](std::string_view text, auto& into) { return base::json::UnmarshalObjectInParts(text, into); };
  std::map<std::string, std::map<std::string, base::json::Value>> want, got;
  ASSERT_TRUE(base::json::Unmarshal(big, want));
  ASSERT_TRUE(decode(big, got));
  EXPECT_EQ(got.size(), 50000u);
  EXPECT_TRUE(got == want);
  EXPECT_EQ(got["/p7?a=1,b={2}\""]["n"].asDouble(), 50007);  // the later repeat stands
  EXPECT_GT(base::json::ObjectMemberCuts(big, 4).size(), 0u);

  const std::string broken[] = {big.substr(0, big.size() - 3), big + ",", "[" + big + "]",
                                big.substr(0, 1000000) + "\"n\":" + big.substr(1000000)};
  for (const std::string& text : broken) {
    std::map<std::string, std::map<std::string, base::json::Value>> a, b;
    auto whole = base::json::Unmarshal(text, a);
    auto parts = decode(text, b);
    ASSERT_EQ(parts.has_value(), whole.has_value()) << text.size();
    if (!whole) EXPECT_EQ(parts.error().message(), whole.error().message());
    EXPECT_TRUE(a == b);
  }
}

}  // namespace
