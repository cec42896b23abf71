// Filing a finding as an issue in Jira Cloud (REST, version 3) or Linear
// (GraphQL). Each call reads the "integrations" setting, sends one request and
// returns the new issue's web address; nothing is stored on our side.
//
// Both requests carry an account credential to an address the user typed (or,
// for Linear, a fixed service address), so the client that sends them is
// stricter than the default one: the address must be https (plain http only to
// this machine's loopback, which the tests' fakes use), and a redirect is
// followed only within the same scheme, host and port. A redirect anywhere
// else ends the call before anything is sent there.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "app/calllog.h"
#include "app/service.h"
#include "base/hash.h"
#include "base/json.h"
#include "base/strings.h"
#include "net/http.h"
#include "settings/settings.h"
#include "urls/url.h"

namespace app {

namespace {

constexpr std::string_view kLinearAPIURL = "https://api.linear.app/graphql";
constexpr std::string_view kLinearWebURL = "https://linear.app";
// At 65536 bytes the answer is cut, not refused. A cut JSON text then fails to parse in the
// caller, even though the tracker may already have created the issue.
constexpr size_t kAnswerCap = 64 * 1024;
constexpr size_t kErrorTextCap = 400;

// The three variable names must match the JSON names in linearVariables, and the fields selected
// under issue must match those in linearIssue. User text travels as variables and is never pasted
// into the query, so quotes or line breaks in a title cannot change the mutation.
constexpr std::string_view kLinearMutation =
    "mutation CreateIssue($title: String!, $description: String, $teamId: String!) {\n"
    "\t\tissueCreate(input: { title: $title, description: $description, teamId: $teamId }) {\n"
    "\t\t\tsuccess\n"
    "\t\t\tissue {\n"
    "\t\t\t\tid\n"
    "\t\t\t\tidentifier\n"
    "\t\t\t\turl\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}";

struct jiraProjectRef {
  // Jira names a project through a nested object, so a key ABC is sent as {"project": {"key":
  // "ABC"}}. The issue type is nested the same way, under "name".
  std::string Key;
};
JSON_RECORD(jiraProjectRef, JSON_FIELD(jiraProjectRef, Key, "key"))

struct jiraIssueTypeRef {
  std::string Name;
};
JSON_RECORD(jiraIssueTypeRef, JSON_FIELD(jiraIssueTypeRef, Name, "name"))

struct jiraIssueFields {
  jiraProjectRef Project;
  std::string Summary;
  // A JSON tree instead of a string, because version 3 of Jira's REST interface takes rich text as
  // a structured document. jiraDocument builds it.
  base::json::Value Description;
  jiraIssueTypeRef IssueType;
};
JSON_RECORD(jiraIssueFields, JSON_FIELD(jiraIssueFields, Project, "project"),
            JSON_FIELD(jiraIssueFields, Summary, "summary"), JSON_FIELD(jiraIssueFields, Description, "description"),
            JSON_FIELD(jiraIssueFields, IssueType, "issuetype"))

struct jiraCreateIssueRequest {
  jiraIssueFields Fields;
};
JSON_RECORD(jiraCreateIssueRequest, JSON_FIELD(jiraCreateIssueRequest, Fields, "fields"))

struct jiraCreateIssueAnswer {
  // Only Key is used after decoding. Self is the issue's REST address, not the page a person
  // opens, so the returned link is built from Key.
  std::string ID;
  std::string Key;
  std::string Self;
};
JSON_RECORD(jiraCreateIssueAnswer, JSON_FIELD(jiraCreateIssueAnswer, ID, "id"),
            JSON_FIELD(jiraCreateIssueAnswer, Key, "key"), JSON_FIELD(jiraCreateIssueAnswer, Self, "self"))

struct linearVariables {
  std::string Title;
  std::string Description;
  std::string TeamID;
};
JSON_RECORD(linearVariables, JSON_FIELD(linearVariables, Title, "title"),
            JSON_FIELD(linearVariables, Description, "description"), JSON_FIELD(linearVariables, TeamID, "teamId"))

struct linearRequest {
  std::string Query;
  linearVariables Variables;
};
JSON_RECORD(linearRequest, JSON_FIELD(linearRequest, Query, "query"), JSON_FIELD(linearRequest, Variables, "variables"))

struct linearIssue {
  std::string ID;
  std::string Identifier;
  std::string URL;
};
JSON_RECORD(linearIssue, JSON_FIELD(linearIssue, ID, "id"), JSON_FIELD(linearIssue, Identifier, "identifier"),
            JSON_FIELD(linearIssue, URL, "url"))

struct linearIssueCreate {
  // Starts as false, so success has to be stated by the answer before CreateLinearIssue returns a
  // link.
  bool Success = false;
  linearIssue Issue;
};
JSON_RECORD(linearIssueCreate, JSON_FIELD(linearIssueCreate, Success, "success"),
            JSON_FIELD(linearIssueCreate, Issue, "issue"))

struct linearData {
  linearIssueCreate IssueCreate;
};
JSON_RECORD(linearData, JSON_FIELD(linearData, IssueCreate, "issueCreate"))

struct linearError {
  std::string Message;
};
JSON_RECORD(linearError, JSON_FIELD(linearError, Message, "message"))

struct linearAnswer {
  linearData Data;
  // GraphQL can report a failure under a 2xx HTTP status, so this list has to be checked in
  // addition to the status.
  std::vector<linearError> Errors;
};
JSON_RECORD(linearAnswer, JSON_FIELD(linearAnswer, Data, "data"), JSON_FIELD(linearAnswer, Errors, "errors"))

// A description that is one paragraph of plain text, line breaks included.
base::json::Value jiraDocument(const std::string& text) {
  using base::json::Value;
  // Built from the inside out, since each finished node is moved into its parent's content array.
  // The text "Bug" ends up as a doc node holding one paragraph, which holds one text node with
  // "Bug".
  Value textNode = Value::MakeObject();
  textNode.set("type", "text");
  textNode.set("text", text);
  Value paragraph = Value::MakeObject();
  paragraph.set("type", "paragraph");
  paragraph.set("content", Value::MakeArray({std::move(textNode)}));
  Value doc = Value::MakeObject();
  doc.set("type", "doc");
  doc.set("version", 1);
  doc.set("content", Value::MakeArray({std::move(paragraph)}));
  return doc;
}

// A missing key and a value of blanks both come back as an empty string, so callers need only one
// empty() test for a setting.
std::string integrationValue(const std::map<std::string, std::string>& entry, const char* key) {
  auto it = entry.find(key);
  return it == entry.end() ? std::string() : std::string(base::TrimSpace(it->second));
}

// Judges the text of the host alone and resolves no names. The IPv6 form is matched without
// brackets.
bool isLoopbackHost(std::string_view host) {
  if (base::AsciiEqualFold(host, "localhost") || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// scheme://host:port with the default port written out, lower case.
std::string originOf(const urls::URL& u) {
  // Writing out the default port makes an address without a port equal to the same one with :443
  // under https, or :80 under http. Without this, a redirect that only adds the default port would
  // be refused.
  std::string port = u.Port();
  if (port.empty()) port = u.Scheme == "https" ? "443" : "80";
  return u.Scheme + "://" + base::ToLower(u.Hostname()) + ":" + port;
}

// Where an account credential may go: an https address, or plain http to the
// loopback interface.
base::Status checkCredentialTarget(std::string_view what, std::string_view address) {
  // An address that cannot be parsed returns its error here, before the host or scheme is looked
  // at.
  urls::URL u = TRY(urls::Parse(address));
  if (u.Hostname().empty()) return base::Fail(fmt::format("{} has no host", what));
  if (u.Scheme == "https") return base::Ok();
  if (u.Scheme == "http" && isLoopbackHost(u.Hostname())) return base::Ok();
  return base::Fail(fmt::format("{} must use https", what));
}

// Follows redirects only to the first request's own scheme, host and port, so
// the credential headers never travel anywhere else.
http::RedirectPolicy sameOriginRedirects() {
  // The policy gets the request about to be sent and those already sent. It compares against the
  // first of them, which is the address checkCredentialTarget approved.
  return [](const http::Request& next, const std::vector<http::Request>& via) -> base::Result<http::RedirectAction> {
    auto from = urls::Parse(via.front().url);
    auto to = urls::Parse(next.url);
    // An address that does not parse counts as a different origin, so doubt ends in a refusal. The
    // message falls back to the raw address in that case.
    if (!from || !to || originOf(*from) != originOf(*to))
      return base::Fail(fmt::format("redirect to {} refused: the credential is only sent to {}",
                                    to ? to->Host : next.url, from ? from->Host : via.front().url));
    // Being on the same origin is not enough on its own: the default policy still decides whether
    // this redirect is followed.
    return http::DefaultRedirectPolicy(next, via);
  };
}

// Up to kAnswerCap bytes of the answer; a read failure keeps what came before
// it. The body is closed here.
std::string readAnswer(http::Response& resp) {
  std::string out;
  char buf[16384];
  while (out.size() < kAnswerCap) {
    // The request size shrinks near the cap so the total cannot pass it: with 60000 bytes held, at
    // most 5536 more are asked for.
    auto n = resp.body->Read(buf, std::min(sizeof buf, kAnswerCap - out.size()));
    // A read error and the end of the body leave the loop alike. The caller cannot tell them apart
    // here and notices a cut answer only when it fails to parse.
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  (void)resp.body->Close();
  return out;
}

// What an unsuccessful answer says: its trimmed body cut to 400 bytes, or the
// status line when the body is empty.
std::string failureText(const http::Response& resp, std::string_view body) {
  std::string_view trimmed = base::TrimSpace(body);
  if (trimmed.empty()) {
    if (!resp.statusText.empty()) return resp.statusText;
    return fmt::format("{} {}", resp.status, http::StatusText(resp.status));
  }
  return base::CutMarked(trimmed, kErrorTextCap);
}

std::string linearAPIURL() {
  // A variable that is set but empty counts as unset. An override gets no exemption:
  // CreateLinearIssue passes the result through checkCredentialTarget like any other address.
  const char* v = std::getenv(AppService::kLinearAPIURLEnv);
  return v && *v ? std::string(v) : std::string(kLinearAPIURL);
}

}  // namespace

void AppService::bindIssueTrackers(binding::Binder<AppService>& b) {
  b.Add("CreateJiraIssue", &AppService::CreateJiraIssue);
  b.Add("CreateLinearIssue", &AppService::CreateLinearIssue);
}

// Adding the property is best effort. With no positive id, no query object or a failed lookup, the
// description comes back unchanged and the issue is still filed.
std::string AppService::issueDescriptionWithProperty(int64_t propertyID, const std::string& description) const {
  if (propertyID <= 0 || !queries_) return description;
  auto p = queries_->GetProperty(ctx_, propertyID);
  if (!p) return description;
  std::string out(base::TrimSpace(description));
  // The blank line is added only after existing text, so an empty description starts directly with
  // "Property: ".
  if (!out.empty()) out += "\n\n";
  out += "Property: " + p->Name;
  std::string_view address = base::TrimSpace(p->Url);
  if (!address.empty()) out += fmt::format(" ({})", address);
  return out;
}

base::Result<std::string> AppService::CreateJiraIssue(int64_t propertyID, const std::string& summary,
                                                      const std::string& description, const std::string& issueType) {
  // Trimmed before anything else, so the log, the emptiness test and the issue all use the same
  // title, and a title of blanks is refused before settings are read.
  std::string title(base::TrimSpace(summary));
  logCall("CreateJiraIssue", {{"property_id", propertyID}, {"issue_type", issueType}, {"summary", title}});
  if (title.empty()) return base::Fail("summary is required");
  settings::Integrations all = TRY(settings::GetIntegrations(ctx_, db_.get()));
  auto entry = all.find("jira");
  // Only the exact text "true" enables the tracker; a missing entry or key counts as off. The
  // contains test must come first because at() throws on a missing key.
  if (entry == all.end() || !entry->second.contains("enabled") || entry->second.at("enabled") != "true")
    return base::Fail("Jira not enabled; configure it in Settings \u2192 Integrations \u2192 Jira");
  std::string baseURL = integrationValue(entry->second, "cloud_base_url");
  std::string email = integrationValue(entry->second, "email");
  std::string token = integrationValue(entry->second, "api_token");
  std::string project = integrationValue(entry->second, "project_key");
  if (baseURL.empty() || email.empty() || token.empty() || project.empty())
    return base::Fail(
        "Jira cloud base URL, email, API token and project key are required; set them in Settings \u2192 "
        "Integrations \u2192 Jira");
  while (baseURL.ends_with('/')) baseURL.pop_back();

  // The caller's type wins, then the "issue_type" setting, then "Task".
  std::string type = issueType;
  if (type.empty()) type = integrationValue(entry->second, "issue_type");
  if (type.empty()) type = "Task";

  jiraCreateIssueRequest body{.Fields = {.Project = {project},
                                         .Summary = title,
                                         .Description = jiraDocument(issueDescriptionWithProperty(propertyID, description)),
                                         .IssueType = {type}}};

  http::Request req;
  req.method = "POST";
  // The trailing slashes of the base were cut above, so the join has exactly one slash here and in
  // the link returned at the end.
  req.url = baseURL + "/rest/api/3/issue";
  req.ctx = ctx_;
  req.body = base::json::Marshal(body);
  // Has to stay ahead of Do: a refused address returns from here with nothing sent. Checking the
  // base covers the request, as only a path was appended to it.
  if (auto ok = checkCredentialTarget("Jira cloud base URL", baseURL); !ok)
    return base::Fail(base::Wrap("build Jira request", ok.error()));
  req.headers.Set("Content-Type", "application/json");
  // HTTP Basic authentication with the email as the user name and the API token as the password,
  // joined by a colon before encoding.
  req.headers.Set("Authorization", "Basic " + base::Base64Encode(email + ":" + token));

  http::Client client;
  // Must be set before Do, since redirects are followed inside that call.
  client.redirectPolicy = sameOriginRedirects();
  auto sent = client.Do(std::move(req));
  if (!sent) return base::Fail(base::Wrap("request Jira", sent.error()));
  // Read before the status is tested because failureText needs the body for its message.
  std::string answer = readAnswer(*sent);
  if (sent->status < 200 || sent->status > 299)
    return base::Fail(fmt::format("Jira returned {}: {}", sent->status, failureText(*sent, answer)));
  // Jira has accepted the request by now, so the errors below say that the issue exists. Sending
  // the same call again would file a second one.
  jiraCreateIssueAnswer created;
  if (auto ok = base::json::Unmarshal(answer, created); !ok)
    return base::Fail(base::Wrap("create Jira issue succeeded but response could not be parsed", ok.error()));
  if (created.Key.empty()) return base::Fail("Jira issue created but no key returned");
  // A key of ABC-12 gives the base address followed by /browse/ABC-12.
  return baseURL + "/browse/" + created.Key;
}

base::Result<std::string> AppService::CreateLinearIssue(int64_t propertyID, const std::string& title,
                                                        const std::string& description) {
  std::string name(base::TrimSpace(title));
  logCall("CreateLinearIssue", {{"property_id", propertyID}, {"title", name}});
  if (name.empty()) return base::Fail("title is required");
  settings::Integrations all = TRY(settings::GetIntegrations(ctx_, db_.get()));
  auto entry = all.find("linear");
  if (entry == all.end() || !entry->second.contains("enabled") || entry->second.at("enabled") != "true")
    return base::Fail("Linear not enabled; configure it in Settings \u2192 Integrations \u2192 Linear");
  std::string key = integrationValue(entry->second, "api_key");
  std::string team = integrationValue(entry->second, "team_id");
  if (key.empty() || team.empty())
    return base::Fail(
        "Linear API key and Team ID are required; set them in Settings \u2192 Integrations \u2192 Linear");

  linearRequest body{.Query = std::string(kLinearMutation),
                     .Variables = {.Title = name,
                                   .Description = issueDescriptionWithProperty(propertyID, description),
                                   .TeamID = team}};
  http::Request req;
  req.method = "POST";
  req.url = linearAPIURL();
  req.ctx = ctx_;
  req.body = base::json::Marshal(body);
  // Tests the final request address, so the built-in address and one from the environment go
  // through the same rule.
  if (auto ok = checkCredentialTarget("Linear API address", req.url); !ok)
    return base::Fail(base::Wrap("build Linear request", ok.error()));
  req.headers.Set("Content-Type", "application/json");
  // The key is sent bare, without a "Bearer" prefix, which is the form Linear expects for personal
  // API keys.
  req.headers.Set("Authorization", key);

  http::Client client;
  client.redirectPolicy = sameOriginRedirects();
  auto sent = client.Do(std::move(req));
  if (!sent) return base::Fail(base::Wrap("request Linear", sent.error()));
  std::string answer = readAnswer(*sent);
  if (sent->status < 200 || sent->status > 299)
    return base::Fail(fmt::format("Linear returned {}: {}", sent->status, failureText(*sent, answer)));
  linearAnswer parsed;
  if (auto ok = base::json::Unmarshal(answer, parsed); !ok)
    return base::Fail(base::Wrap("parse Linear response", ok.error()));
  // Comes before the Success test so that the service's own message is reported instead of the
  // general one below. Only the first error is shown.
  if (!parsed.Errors.empty()) return base::Fail("Linear API error: " + parsed.Errors.front().Message);
  if (!parsed.Data.IssueCreate.Success) return base::Fail("Linear issue creation failed");
  const linearIssue& issue = parsed.Data.IssueCreate.Issue;
  if (!issue.URL.empty()) return issue.URL;
  // Used when the answer carries no address: an identifier of ENG-7 gives kLinearWebURL followed
  // by /issue/ENG-7.
  return std::string(kLinearWebURL) + "/issue/" + issue.Identifier;
}

}  // namespace app
