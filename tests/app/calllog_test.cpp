/*
 * Checks the text of an app-call log line, first as callLogLine returns it, then as logCall
 * delivers it to the log sink. The second test searches within captured lines, so text may precede
 * the match.
 */
#include "app/calllog.h"

#include <gtest/gtest.h>

#include "base/log.h"

#include <cmath>
#include <limits>

namespace {

TEST(CallLog, LineForms) {
  using base::json::Value;
  Value fields = Value::MakeObject();
  fields.set("url", "https://a.test/?x=1&y=<2>");
  fields.set("property_id", 7);
  Value nested = Value::MakeObject();
  nested.set("b", true);
  nested.set("a", nullptr);
  fields.set("opts", nested);

  // JSON has no NaN or infinity, so an error replaces the fields, even for a value nested in a
  // list.
  Value bad = Value::MakeObject();
  bad.set("score", std::numeric_limits<double>::quiet_NaN());
  Value inf = Value::MakeObject();
  inf.set("list", Value::MakeArray({Value(-std::numeric_limits<double>::infinity())}));

  struct Case {
    // nullopt drops the fields part entirely, while an empty object still prints {}.
    std::optional<Value> fields;
    std::string want;
  } cases[] = {
      {std::nullopt, "app_call method=StartCrawl"},
      {fields,
       R"(app_call method=StartCrawl fields={"opts":{"a":null,"b":true},"property_id":7,"url":"https://a.test/?x=1\u0026y=\u003c2\u003e"})"},
      {Value::MakeObject(), "app_call method=StartCrawl fields={}"},
      {bad, "app_call method=StartCrawl fields_encode_error=json: unsupported value: NaN"},
      {inf, "app_call method=StartCrawl fields_encode_error=json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::callLogLine("StartCrawl", c.fields), c.want);
}

std::vector<std::string> logged;
// Copies the text, because a string_view does not own it.
void keep(std::string_view line) { logged.emplace_back(line); }

TEST(CallLog, WritesOneLogLine) {
  base::SetLogSink(keep);
  app::logCall("StartCrawl", {{"url", "https://a.test/"}, {"property_id", 3}});
  app::logCall("ListThings");
  base::SetLogSink(nullptr);
  // Must stop on a wrong count, or the indexing below could overrun.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find(R"( app_call method=StartCrawl fields={"property_id":3,"url":"https://a.test/"})"),
            std::string::npos)
      << logged[0];
  EXPECT_NE(logged[1].find(" app_call method=ListThings"), std::string::npos);
  EXPECT_EQ(logged[1].find("fields"), std::string::npos);
}

}  // namespace
