// Filing issues in Jira and Linear against loopback fakes of both services,
// with the account tokens in the in-memory secret store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "app/service.h"
#include "bind/registry.h"
#include "common/fake_trackers.h"
#include "common/store_fixture.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using testtrackers::FakeJira;
using testtrackers::FakeLinear;

// The fakes are built with these values and the settings entries carry the same ones, so a call is
// accepted until a case changes its entry. A case that stores another token or key gets a 401.
constexpr const char* kEmail = "dev@shop.example";
constexpr const char* kToken = "jira-token-1";
constexpr const char* kLinearKey = "lin_api_key_1";

// Each test gets a fresh fixture, so both fakes start with no recorded requests. A test stores
// settings through integrations(), calls the service directly or through the registry, then reads
// what the fake saw. The helpers and members are public because the case tables' lambdas reach
// them through a reference to this base class, which protected access would not allow from a
// derived test.
class IssueTrackersTest : public testutil::StoreTest {
 public:
  // The case tables' set-up steps reach these through the fixture.
  using StoreTest::exec;
  void SetUp() override {
    StoreTest::SetUp();
    // The fixture keeps its own reference so that tests can look into the store. It has to be
    // installed before any settings are saved, since saving them moves the tokens into it.
    secrets = std::make_shared<settings::MemorySecretStore>();
    settings::SetSecretStore(secrets);
    // Points Linear calls at the loopback fake. The address is looked up when an issue is filed,
    // not when the service is built: a case in LinearAnswers changes the variable later and
    // expects the call to notice.
    setenv(app::AppService::kLinearAPIURLEnv, linear.endpoint().c_str(), 1);
    svc = app::NewAppService(nullptr, nullptr, &q_, pool_);
    svc->Bind(reg);
    auto p = q_.CreateProperty(ctx_, {.Uuid = "u-shop", .Name = "Shop", .Url = " https://shop.example ", .Icon = ""});
    ASSERT_TRUE(p) << p.error().message();
    shop = p->ID;
  }
  void TearDown() override {
    // The service was given a pointer to q_, so it goes before the base class tears the store
    // down. The variable and the secret store are process-wide and must not leak into the next
    // test.
    svc.reset();
    unsetenv(app::AppService::kLinearAPIURLEnv);
    settings::SetSecretStore(nullptr);
    StoreTest::TearDown();
  }

  // A complete entry that cases then spoil one field at a time. The project key is padded to show
  // that it is sent as "QV", and the empty issue type leaves the choice to the argument or to the
  // default, "Task".
  std::map<std::string, std::string> jiraEntry(const std::string& baseURL) const {
    return {{"enabled", "true"},  {"cloud_base_url", baseURL}, {"email", kEmail},
            {"api_token", kToken}, {"project_key", " QV "},    {"issue_type", ""}};
  }
  // The blanks around the key are kept when it is stored and removed when it is sent; the
  // bound-method test checks both.
  std::map<std::string, std::string> linearEntry() const {
    return {{"enabled", "true"}, {"api_key", std::string(" ") + kLinearKey + " "}, {"team_id", "team-1"}};
  }
  // A failed assertion here returns from this helper only. The calling test is marked as failed
  // but runs on.
  void integrations(settings::Integrations m) {
    auto st = settings::SetIntegrations(ctx_, pool_.get(), m);
    ASSERT_TRUE(st) << st.error().message();
  }
  // The text of the only text node of a Jira request's description.
  static std::string jiraDescriptionText(const std::string& body) {
    // Only a body that does not parse yields the marker text. One that parses must have the path
    // fields, description, content[0], content[0], text, as the lookups below are not checked.
    auto v = base::json::Parse(body);
    if (!v) return "<no json>";
    const auto& doc = *v->find("fields")->find("description");
    return doc.find("content")->array().at(0).find("content")->array().at(0).find("text")->asString();
  }

  std::shared_ptr<settings::MemorySecretStore> secrets;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
  int64_t shop = 0;
  FakeJira jira{kEmail, kToken};
  FakeLinear linear{kLinearKey};
};

TEST_F(IssueTrackersTest, JiraIssueIsFiledThroughTheBoundMethod) {
  // The two trailing slashes must disappear: the request path and the returned address below each
  // have a single slash after the host.
  integrations({{"jira", jiraEntry(jira.base() + "//")}});
  // The token went to the secret store, not into the settings row.
  ASSERT_EQ(secrets->Entries()["integrations"]["jira.api_token"], kToken);

  // Arguments travel as one JSON array: property ID, summary, description, issue type. The result
  // comes back as JSON text too, which is why the expected address is in quotes.
  auto out = reg.Call(binding::MethodID("CreateJiraIssue"),
                      base::json::Parse(R"([)" + std::to_string(shop) +
                                        R"(, "  Missing titles  ", "Two pages have no title:\n- /a\n- /b\n", ""])")
                          .value());
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "\"" + jira.base() + "/browse/QV-1\"");

  auto seen = jira.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/rest/api/3/issue");
  EXPECT_EQ(seen[0].contentType, "application/json");
  // The body is compared as exact text, so key order counts. The summary is trimmed, and the
  // description loses its final newline before a blank line and the property line are added.
  EXPECT_EQ(seen[0].body,
            R"js({"fields":{"project":{"key":"QV"},"summary":"Missing titles","description":{"content":[{"content":)js"
            R"js([{"text":"Two pages have no title:\n- /a\n- /b\n\nProperty: Shop (https://shop.example)","type":"text"}],)js"
            R"js("type":"paragraph"}],"type":"doc","version":1},"issuetype":{"name":"Task"}}})js");
}

TEST_F(IssueTrackersTest, JiraIssueTypeComesFromTheArgumentThenTheSettingThenTask) {
  // The setting is trimmed, so "  Bug " is sent as "Bug", but an argument that is given wins and
  // goes out as typed, blanks included.
  struct Case {
    std::string argument, setting, want;
  } cases[] = {
      {"", "", "Task"},
      {"", "  Bug ", "Bug"},
      {" Story ", "Bug", " Story "},
  };
  for (const auto& c : cases) {
    auto entry = jiraEntry(jira.base());
    entry["issue_type"] = c.setting;
    integrations({{"jira", entry}});
    // Property 0 stands for no property, so this test does not depend on the stored shop.
    auto got = svc->CreateJiraIssue(0, "t", "d", c.argument);
    ASSERT_TRUE(got) << got.error().message();
    // The fake keeps its requests across rounds; the last one belongs to this round.
    auto body = base::json::Parse(jira.seen().back().body).value();
    EXPECT_EQ(body.find("fields")->find("issuetype")->find("name")->asString(), c.want) << c.argument << "|" << c.setting;
  }
}

TEST_F(IssueTrackersTest, DescriptionNamesTheFoundPropertyOnly) {
  // An address of blanks only counts as none, so the line for this property has no parentheses.
  auto bare = q_.CreateProperty(ctx_, {.Uuid = "u-bare", .Name = "Bare", .Url = "  ", .Icon = ""});
  ASSERT_TRUE(bare);
  integrations({{"jira", jiraEntry(jira.base())}, {"linear", linearEntry()}});
  // With a property that is found, the description is trimmed and the property line follows after
  // a blank line, or stands alone if the description is empty. With ID 0 or an unknown ID the call
  // still succeeds and the text goes out untouched, outer blanks included.
  struct Case {
    int64_t property;
    std::string description, want;
  } cases[] = {
      {shop, "", "Property: Shop (https://shop.example)"},
      {shop, "  Fix it.\n ", "Fix it.\n\nProperty: Shop (https://shop.example)"},
      {bare->ID, "", "Property: Bare"},
      {0, "  as typed \n", "  as typed \n"},
      {9999, "  no such property ", "  no such property "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(svc->CreateJiraIssue(c.property, "t", c.description, ""));
    EXPECT_EQ(jiraDescriptionText(jira.seen().back().body), c.want) << c.property;
    ASSERT_TRUE(svc->CreateLinearIssue(c.property, "t", c.description));
    auto body = base::json::Parse(linear.seen().back().body).value();
    EXPECT_EQ(body.find("variables")->find("description")->asString(), c.want) << c.property;
  }
}

// Every way a Jira call can fail, and whether the fake saw a request.
TEST_F(IssueTrackersTest, JiraFailures) {
  std::string ok = jira.base();
  std::string longBody(1000, 'x');
  struct Case {
    std::string name;
    std::function<void(IssueTrackersTest&)> setup;
    std::string summary;
    std::string wantError;  // exact, or a prefix when it ends in "*"
    size_t wantRequests;
  } cases[] = {
      {"blank summary before the settings are read",
       [](auto& t) { t.exec("INSERT INTO app_settings(key, value_json) VALUES('integrations', '{broken')"); }, "   ",
       "summary is required", 0},
      {"unreadable settings",
       [](auto& t) { t.exec("INSERT INTO app_settings(key, value_json) VALUES('integrations', '{broken')"); }, "t",
       "decode integrations: *", 0},
      {"no entry", [](auto& t) { t.integrations({{"linear", t.linearEntry()}}); }, "t",
       "Jira not enabled; configure it in Settings \u2192 Integrations \u2192 Jira", 0},
      {"enabled in another case",
       [ok](auto& t) {
         // The flag is compared with its case: "True" does not switch the integration on.
         auto e = t.jiraEntry(ok);
         e["enabled"] = "True";
         t.integrations({{"jira", e}});
       },
       "t", "Jira not enabled; configure it in Settings \u2192 Integrations \u2192 Jira", 0},
      {"blank e-mail",
       [ok](auto& t) {
         auto e = t.jiraEntry(ok);
         // A value of blanks counts as missing, with the same message as the key that is absent
         // altogether in the next case.
         e["email"] = "  ";
         t.integrations({{"jira", e}});
       },
       "t",
       "Jira cloud base URL, email, API token and project key are required; set them in Settings \u2192 "
       "Integrations \u2192 Jira",
       0},
      {"no project key",
       [ok](auto& t) {
         auto e = t.jiraEntry(ok);
         e.erase("project_key");
         t.integrations({{"jira", e}});
       },
       "t", "Jira cloud base URL, email, API token and project key are required; *", 0},
      {"plain http to another machine", [](auto& t) { t.integrations({{"jira", t.jiraEntry("http://jira.example.test")}}); },
       "t", "build Jira request: Jira cloud base URL must use https", 0},
      {"unusable base address", [](auto& t) { t.integrations({{"jira", t.jiraEntry("https://ji ra.example")}}); }, "t",
       "build Jira request: *", 0},
      {"nobody listening", [](auto& t) { t.integrations({{"jira", t.jiraEntry("http://127.0.0.1:1")}}); }, "t",
       "request Jira: *", 0},
      {"refused login",
       [ok](auto& t) {
         auto e = t.jiraEntry(ok);
         e["api_token"] = "wrong";
         t.integrations({{"jira", e}});
       },
       "t", "Jira returned 401: 401 Unauthorized", 1},
      {"long error body",
       [ok, longBody](auto& t) {
         t.integrations({{"jira", t.jiraEntry(ok)}});
         // Trimming comes before cutting. The 1000 letters lose their surrounding newlines and the
         // first 400 are kept, followed by an ellipsis; cutting first would have spent one of the
         // 400 on the newline.
         t.jira.answerWith({500, "\n" + longBody + "\n"});
       },
       "t", "Jira returned 500: " + std::string(400, 'x') + "\u2026", 1},
      {"short error body is trimmed",
       [ok](auto& t) {
         t.integrations({{"jira", t.jiraEntry(ok)}});
         t.jira.answerWith({400, "  {\"errors\":{\"summary\":\"too long\"}}\n"});
       },
       "t", "Jira returned 400: {\"errors\":{\"summary\":\"too long\"}}", 1},
      {"success that is not JSON",
       [ok](auto& t) {
         t.integrations({{"jira", t.jiraEntry(ok)}});
         // The status already says the issue exists, so the error must say that creation succeeded
         // and only the answer was unreadable.
         t.jira.answerWith({201, "<html>created</html>"});
       },
       "t", "create Jira issue succeeded but response could not be parsed: *", 1},
      {"success without a key",
       [ok](auto& t) {
         t.integrations({{"jira", t.jiraEntry(ok)}});
         t.jira.answerWith({201, R"({"id":"10001","self":"x"})"});
       },
       "t", "Jira issue created but no key returned", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without stored settings, so a broken row or an entry from the case before
    // cannot decide its outcome. This does not empty the secret store.
    exec("DELETE FROM app_settings");
    // Requests accumulate over the cases, so each is judged by the difference. Zero means the call
    // ended before reaching the fake.
    size_t before = jira.seen().size();
    c.setup(*this);
    auto got = svc->CreateJiraIssue(shop, c.summary, "d", "");
    ASSERT_FALSE(got);
    if (c.wantError.ends_with('*'))
      EXPECT_TRUE(got.error().message().starts_with(c.wantError.substr(0, c.wantError.size() - 1)))
          << got.error().message();
    else
      EXPECT_EQ(got.error().message(), c.wantError);
    EXPECT_EQ(jira.seen().size() - before, c.wantRequests);
    // Drops a canned answer so that the next case meets the fake's usual behaviour.
    jira.answerNormally();
  }
}

TEST_F(IssueTrackersTest, LinearIssueIsFiledThroughTheBoundMethod) {
  integrations({{"linear", linearEntry()}});
  ASSERT_EQ(secrets->Entries()["integrations"]["linear.api_key"], std::string(" ") + kLinearKey + " ");

  auto out = reg.Call(binding::MethodID("CreateLinearIssue"),
                      base::json::Parse("[" + std::to_string(shop) + R"(, " Add pages to sitemap ", "- /a"])").value());
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, R"("https://linear.app/acme/issue/ENG-1")");

  auto seen = linear.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/graphql");
  EXPECT_EQ(seen[0].authorization, kLinearKey);  // trimmed, no scheme word
  EXPECT_EQ(seen[0].contentType, "application/json");
  auto body = base::json::Parse(seen[0].body).value();
  // The query is matched to the character, tabs and line breaks included, so reformatting it in
  // the service fails here.
  EXPECT_EQ(body.find("query")->asString(),
            "mutation CreateIssue($title: String!, $description: String, $teamId: String!) {\n"
            "\t\tissueCreate(input: { title: $title, description: $description, teamId: $teamId }) {\n"
            "\t\t\tsuccess\n\t\t\tissue {\n\t\t\t\tid\n\t\t\t\tidentifier\n\t\t\t\turl\n\t\t\t}\n\t\t}\n\t}");
  EXPECT_EQ(base::json::Write(*body.find("variables")),
            R"js({"description":"- /a\n\nProperty: Shop (https://shop.example)","teamId":"team-1","title":"Add pages to sitemap"})js");
}

TEST_F(IssueTrackersTest, LinearAnswers) {
  // One single-byte letter puts every two-byte character at an odd offset. A cut at 400 bytes
  // would fall inside the 200th "é", so the text must end at byte 399, after the "a" and 199 whole
  // characters.
  std::string accented = "a";
  for (int i = 0; i < 500; ++i) accented += "\u00e9";
  struct Case {
    std::string name;
    std::function<void(IssueTrackersTest&)> setup;
    std::string title;
    std::string want;  // the address, or the error text ("*" at the end: a prefix)
    bool wantOK;
  } cases[] = {
      {"blank title", [](auto&) {}, " \t", "title is required", false},
      {"no entry", [](auto&) {}, "t",
       "Linear not enabled; configure it in Settings \u2192 Integrations \u2192 Linear", false},
      {"enabled as another word",
       [](auto& t) {
         auto e = t.linearEntry();
         e["enabled"] = "yes";
         t.integrations({{"linear", e}});
       },
       "t", "Linear not enabled; configure it in Settings \u2192 Integrations \u2192 Linear", false},
      {"no team",
       [](auto& t) {
         auto e = t.linearEntry();
         e["team_id"] = " ";
         t.integrations({{"linear", e}});
       },
       "t", "Linear API key and Team ID are required; set them in Settings \u2192 Integrations \u2192 Linear", false},
      {"wrong key",
       [](auto& t) {
         auto e = t.linearEntry();
         e["api_key"] = "lin_api_other";
         t.integrations({{"linear", e}});
       },
       "t", "Linear returned 401: 401 Unauthorized", false},
      {"error body cut without splitting a character",
       [accented](auto& t) {
         t.integrations({{"linear", t.linearEntry()}});
         t.linear.answerWith({502, accented});
       },
       "t", accented.substr(0, 399) + "\u2026", false},
      {"errors beside data",
       [](auto& t) {
         t.integrations({{"linear", t.linearEntry()}});
         // The answer reports success and an address, yet the errors list wins, and only its first
         // message is passed on.
         t.linear.answerWith(
             {200, R"({"data":{"issueCreate":{"success":true,"issue":{"url":"https://linear.app/x/issue/ENG-5"}}},)"
                   R"("errors":[{"message":"Rate limit exceeded"},{"message":"second"}]})"});
       },
       "t", "Linear API error: Rate limit exceeded", false},
      {"not created",
       [](auto& t) {
         t.integrations({{"linear", t.linearEntry()}});
         // The HTTP status alone does not mean success; the flag inside the answer decides.
         t.linear.answerWith({200, R"({"data":{"issueCreate":{"success":false,"issue":null}}})"});
       },
       "t", "Linear issue creation failed", false},
      {"not JSON",
       [](auto& t) {
         t.integrations({{"linear", t.linearEntry()}});
         t.linear.answerWith({200, "<html>"});
       },
       "t", "parse Linear response: *", false},
      {"created without an address",
       [](auto& t) {
         t.integrations({{"linear", t.linearEntry()}});
         t.linear.answerWith(
             {200, R"({"data":{"issueCreate":{"success":true,"issue":{"id":"i9","identifier":"ENG-9","url":""}}}})"});
       },
       "t", "https://linear.app/issue/ENG-9", true},
      {"plain http to another machine",
       [](auto& t) {
         t.integrations({{"linear", t.linearEntry()}});
         setenv(app::AppService::kLinearAPIURLEnv, "http://linear.example.test/graphql", 1);
       },
       "t", "build Linear request: Linear API address must use https", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM app_settings");
    // The address and the fake's answer are restored before the set-up step, because that step may
    // replace either one.
    setenv(app::AppService::kLinearAPIURLEnv, linear.endpoint().c_str(), 1);
    linear.answerNormally();
    c.setup(*this);
    auto got = svc->CreateLinearIssue(shop, c.title, "d");
    if (c.wantOK) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << *got;
      std::string msg = got.error().message();
      // The cut-body case is picked out by the start of its name, since its expected text holds
      // only the body without the status prefix. Renaming that case breaks its check.
      if (c.want.ends_with('*'))
        EXPECT_TRUE(msg.starts_with(c.want.substr(0, c.want.size() - 1))) << msg;
      else if (c.name.starts_with("error body"))
        EXPECT_EQ(msg, "Linear returned 502: " + c.want);
      else
        EXPECT_EQ(msg, c.want);
    }
  }
}

// A redirect is followed only to the address's own scheme, host and port; a
// redirect anywhere else ends the call before the credential goes there.
TEST_F(IssueTrackersTest, RedirectsKeepTheCredentialAtHome) {
  // These accept the same credentials as the original fakes, so a request that did arrive would be
  // recorded, and an empty list shows that none was sent.
  FakeJira elsewhere{kEmail, kToken};
  FakeLinear linearElsewhere{kLinearKey};

  jira.moveUnder("/old", jira.base());
  integrations({{"jira", jiraEntry(jira.base() + "/old")}});
  auto same = svc->CreateJiraIssue(shop, "t", "d", "");
  ASSERT_TRUE(same) << same.error().message();
  // The issue's address is built from the configured base, "/old" included, not from where the
  // redirect led.
  EXPECT_EQ(*same, jira.base() + "/old/browse/QV-1");
  auto seen = jira.seen();
  // Two requests to the same fake: the one that was redirected and the one that followed it, with
  // the same credential.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].path, "/rest/api/3/issue");
  EXPECT_EQ(seen[1].authorization, seen[0].authorization);

  struct Case {
    std::string name, target;
  } cases[] = {
      {"same machine, another port", elsewhere.base()},
      {"another host name", "http://localhost:" + std::to_string(elsewhere.port())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored settings still point at "/old", so only the redirect's target changes between
    // rounds.
    jira.moveUnder("/old", c.target);
    auto got = svc->CreateJiraIssue(shop, "t", "d", "");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message().starts_with("request Jira: ")) << got.error().message();
    EXPECT_NE(got.error().message().find("refused"), std::string::npos) << got.error().message();
  }
  EXPECT_TRUE(elsewhere.seen().empty());

  integrations({{"linear", linearEntry()}});
  // The Linear address itself stays as it was; the redirect alone leads to the second fake, which
  // must see nothing.
  linear.moveUnder("/graphql", linearElsewhere.base());
  auto moved = svc->CreateLinearIssue(shop, "t", "d");
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().message().starts_with("request Linear: ")) << moved.error().message();
  EXPECT_TRUE(linearElsewhere.seen().empty());
}

}  // namespace
