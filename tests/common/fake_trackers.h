// Loopback stand-ins for the two issue trackers: a Jira Cloud site (REST
// version 3 issue creation, Basic authentication with an e-mail and an API
// token) and the Linear GraphQL endpoint (the API key as the whole
// Authorization value). Each checks the credential as the real service does,
// answering 401 without a body when it is wrong, creates numbered issues, and
// records every request. A test can replace the answer to make the service
// fail in a chosen way, or send a redirect.
#pragma once

#include <httplib.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "base/json.h"
#include "common/fake_vendor.h"

namespace testtrackers {

// One recorded request, as the vendor fake records them.
using Seen = testvendor::Seen;

struct Answer {
  int status = 200;
  std::string body;
};

class FakeTracker {
 public:
  FakeTracker(const FakeTracker&) = delete;
  FakeTracker& operator=(const FakeTracker&) = delete;
  virtual ~FakeTracker() {
    srv_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Every later request (with the right credential) gets this answer.
  void answerWith(Answer a) {
    std::lock_guard lock(mu_);
    fixed_ = std::move(a);
  }
  // Back to the working service's answers.
  void answerNormally() {
    std::lock_guard lock(mu_);
    fixed_.reset();
  }
  // Requests whose path starts with prefix are answered 308 with the rest of
  // the path under target (an address without a trailing "/").
  void moveUnder(std::string prefix, std::string target) {
    std::lock_guard lock(mu_);
    movedPrefix_ = std::move(prefix);
    movedTarget_ = std::move(target);
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 protected:
  FakeTracker() {
    srv_.set_keep_alive_max_count(1);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                       req.get_header_value("Content-Type"), req.body});
      if (!movedPrefix_.empty() && req.path.starts_with(movedPrefix_)) {
        res.status = 308;
        res.set_header("Location", movedTarget_ + req.path.substr(movedPrefix_.size()));
        return;
      }
      if (req.get_header_value("Authorization") != expectedAuthorization()) {
        res.status = 401;
        return;
      }
      Answer a = fixed_ ? *fixed_ : create(req);
      res.status = a.status;
      if (!a.body.empty()) res.set_content(a.body, "application/json");
    };
    srv_.Get(".*", handle);
    srv_.Post(".*", handle);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    // A stop() before the server loop runs would be lost and the join hang.
    while (!srv_.is_running()) std::this_thread::yield();
  }

  virtual std::string expectedAuthorization() const = 0;
  // The answer of a working service; called under the lock.
  virtual Answer create(const httplib::Request& req) = 0;

  int issues_ = 0;  // guarded by mu_

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::optional<Answer> fixed_;
  std::string movedPrefix_, movedTarget_;
  std::vector<Seen> seen_;
};

class FakeJira : public FakeTracker {
 public:
  FakeJira(std::string email, std::string token) : email_(std::move(email)), token_(std::move(token)) {}

 private:
  std::string expectedAuthorization() const override { return "Basic " + base::Base64Encode(email_ + ":" + token_); }
  Answer create(const httplib::Request& req) override {
    if (req.method != "POST" || req.path != "/rest/api/3/issue") return {404, R"({"errorMessages":["Not found"]})"};
    auto body = base::json::Parse(req.body);
    const base::json::Value* fields = body ? body->find("fields") : nullptr;
    const base::json::Value* project = fields ? fields->find("project") : nullptr;
    const base::json::Value* key = project ? project->find("key") : nullptr;
    if (!key || key->asString().empty())
      return {400, R"({"errorMessages":[],"errors":{"project":"Specify a valid project ID or key"}})"};
    int n = ++issues_;
    std::string issueKey = key->asString() + "-" + std::to_string(n);
    return {201, R"({"id":")" + std::to_string(10000 + n) + R"(","key":")" + issueKey + R"(","self":")" + base() +
                     "/rest/api/3/issue/" + std::to_string(10000 + n) + R"("})"};
  }

  std::string email_, token_;
};

class FakeLinear : public FakeTracker {
 public:
  explicit FakeLinear(std::string apiKey) : key_(std::move(apiKey)) {}
  std::string endpoint() const { return base() + "/graphql"; }

 private:
  std::string expectedAuthorization() const override { return key_; }
  Answer create(const httplib::Request& req) override {
    if (req.method != "POST" || req.path != "/graphql") return {404, ""};
    auto body = base::json::Parse(req.body);
    const base::json::Value* vars = body ? body->find("variables") : nullptr;
    const base::json::Value* team = vars ? vars->find("teamId") : nullptr;
    if (!team || team->asString().empty())
      return {200, R"({"errors":[{"message":"Argument Validation Error"}],"data":null})"};
    int n = ++issues_;
    std::string ident = "ENG-" + std::to_string(n);
    return {200, R"({"data":{"issueCreate":{"success":true,"issue":{"id":"issue-)" + std::to_string(n) +
                     R"(","identifier":")" + ident + R"(","url":"https://linear.app/acme/issue/)" + ident + R"("}}}})"};
  }

  std::string key_;
};

}  // namespace testtrackers
