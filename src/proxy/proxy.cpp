/*
 * Sends requests through randomly picked proxies and falls back to a direct request. Pool holds
 * the candidates under a reader-writer lock and remembers removed ones, so a reload does not bring
 * them back. RoundTripper tries up to two proxies from the pool, then reloads the list and tries a
 * third, dropping those that fail. RunReloadTicker calls a reload function at a steady pace until
 * its context ends.
 */
#include "proxy/proxy.h"

#include <mutex>
#include <random>

#include "base/log.h"
#include "base/strings.h"

namespace proxy {
namespace {

constexpr size_t kMaxListBytes = 2 * 1024 * 1024;
constexpr std::chrono::seconds kListTimeout{30};

// One generator per thread: Next draws under a shared lock, so several threads may draw at the
// same moment.
std::mt19937_64& rng() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

// Reads one proxy address per line and skips blank lines, "#" comments and whatever does not parse
// or has another scheme. One bad line does not spoil the list.
std::vector<urls::URL> parseList(std::string_view text) {
  std::vector<urls::URL> out;
  std::set<std::string> seen;
  for (const std::string& raw : base::Split(text, "\n")) {
    std::string_view line = base::TrimSpace(raw);
    if (line.empty() || line[0] == '#') continue;
    auto u = urls::Parse(line);
    if (!u) continue;
    u->Scheme = base::AsciiLower(u->Scheme);
    if (u->Scheme != "http" && u->Scheme != "socks4" && u->Scheme != "socks5") continue;
    if (u->Host.empty()) continue;
    if (!seen.insert(u->String()).second) continue;
    out.push_back(std::move(*u));
  }
  return out;
}

}  // namespace

// Swaps the list under one exclusive lock, so readers see the old pool or the new one, never a
// half-filled one.
void Pool::replace(std::vector<urls::URL> list) {
  std::unique_lock lock(mu_);
  pool_.clear();
  for (auto& u : list)
    if (!removed_.contains(u.String())) pool_.push_back(std::move(u));
}

base::Status Pool::LoadFromURL(const base::Context& ctx, const std::string& listURL) {
  // A transport of its own: the list is fetched rarely, so no connection
  // should stay open after the load.
  http::Client client{.transport = http::NewCurlTransport(), .timeout = kListTimeout};
  auto resp = client.Get(ctx, listURL);
  if (!resp) {
    // Without an answer the pool is emptied, and requests go direct until a later load succeeds.
    replace({});
    return base::Fail(resp.error());
  }
  // An error page is no list: the pool keeps what it had, and the caller
  // learns that the reload did not happen.
  if (resp->status < 200 || resp->status > 299) {
    (void)resp->body->Close();
    return base::Fail(fmt::format("proxy list answered {}", resp->status));
  }
  auto text = resp->ReadBody(kMaxListBytes);
  if (!text) {
    replace({});
    return base::Fail(text.error());
  }
  replace(parseList(*text));
  // Len takes the lock itself, so it must be called after replace has released it.
  base::Logf("proxy pool: loaded {} candidates (after filtering removed)", Len());
  return {};
}

std::optional<urls::URL> Pool::Next() const {
  std::shared_lock lock(mu_);
  // Also guards the range below: with no entries, size() - 1 would wrap round to a huge index.
  if (pool_.empty()) return std::nullopt;
  std::uniform_int_distribution<size_t> pick(0, pool_.size() - 1);
  return pool_[pick(rng())];
}

void Pool::Remove(const urls::URL* address) {
  if (!address) return;
  std::string text = address->String();
  std::unique_lock lock(mu_);
  // Recorded even when the address is not in the pool now, so a later load leaves it out too.
  removed_.insert(text);
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    if (it->String() == text) {
      pool_.erase(it);
      break;
    }
  }
}

size_t Pool::Len() const {
  std::shared_lock lock(mu_);
  return pool_.size();
}

// 407 is a proxy asking for credentials. A 502 counts against the proxy, while a 404 is passed on
// as the answer.
bool isProxyError(int status) { return status == 407 || (status >= 500 && status <= 599); }

// The getter is stored, not its value, so each reload asks for the current list address.
Option WithListURLGetter(std::function<std::string()> getListURL) {
  return [fn = std::move(getListURL)](RoundTripper& rt) { rt.getListURL_ = fn; };
}

RoundTripper::RoundTripper(std::shared_ptr<Pool> pool, http::TransportPtr base)
    : pool_(std::move(pool)), base_(std::move(base)) {}

base::Result<http::Response> RoundTripper::attempt(const http::Request& req, const urls::URL& proxy,
                                                   const base::Context& phase, Outcome* outcome) {
  *outcome = Outcome::OutOfTime;
  // The phase is already over, so no proxy is contacted; OutOfTime tells the caller not to blame
  // this one.
  if (auto err = phase.Err()) return base::Fail(*err);
  auto [ctx, cancel] = phase.WithTimeout(timeout_);
  // Works on a copy, because the same request may be sent again through another proxy or directly.
  http::Request copy = req;
  copy.ctx = ctx;

  http::TransportPtr transport = base_;
  const std::string scheme = base::AsciiLower(proxy.Scheme);
  if (scheme == "http") {
    transport = http::NewCurlTransport({.proxy = proxy.String(),
                                        .connectTimeout = timeout_,
                                        .responseHeaderTimeout = timeout_,
                                        .disableCompression = true});
  } else if (scheme == "socks4" || scheme == "socks5") {
    transport = http::NewCurlTransport(
        {.proxy = proxy.String(), .responseHeaderTimeout = timeout_, .disableCompression = true});
  }
  auto resp = transport->RoundTrip(std::move(copy));
  if (resp && !isProxyError(resp->status)) {
    *outcome = Outcome::Ok;
    // The attempt's deadline also bounds reading the body.
    resp->body = http::WithCloseHook(std::move(resp->body), cancel);
    return resp;
  }
  // On success the body's close hook takes over the cancel; on failure it is called here.
  cancel();
  *outcome = Outcome::Failed;
  if (resp) {
    (void)resp->body->Close();
    return base::Fail(fmt::format("proxy answered {}", resp->status));
  }
  return resp;
}

base::Result<http::Response> RoundTripper::RoundTrip(http::Request req) {
  auto first = pool_->Next();
  if (!first) return base_->RoundTrip(std::move(req));

  // The proxy steps may spend only the first half of the time left, so the
  // direct request keeps the rest.
  base::Context phase = req.ctx;
  // With 20 seconds left, the proxies share the first 10. Without a deadline, only the time-out of
  // each attempt applies.
  if (auto deadline = req.ctx.Deadline()) {
    auto now = base::Context::Clock::now();
    if (*deadline > now) phase = req.ctx.WithDeadline(now + (*deadline - now) / 2).first;
  }

  Outcome outcome;
  // Tries one proxy; true when its answer is final (success or cancellation).
  auto tryProxy = [&](const urls::URL& p, base::Result<http::Response>& out) {
    out = attempt(req, p, phase, &outcome);
    if (outcome == Outcome::Ok) return true;
    // Looks at the caller's context, not the phase: when just the phase has run out, the direct
    // request still follows.
    if (req.ctx.Done()) return true;  // cancelled: nobody is to blame
    if (outcome == Outcome::Failed) pool_->Remove(p);
    return false;
  };

  base::Result<http::Response> out = base::Fail("no proxy tried");
  if (tryProxy(*first, out)) return out;
  if (outcome != Outcome::OutOfTime) {
    if (auto second = pool_->Next(); second && tryProxy(*second, out)) return out;
  }
  // Two picks gave no answer, or the pool ran dry, so the list may be stale. The reload spends
  // phase time as well.
  if (outcome != Outcome::OutOfTime && !phase.Done() && getListURL_) {
    std::string listURL = getListURL_();
    if (!listURL.empty()) {
      (void)pool_->LoadFromURL(phase, listURL);
      if (auto third = pool_->Next(); third && tryProxy(*third, out)) return out;
    }
  }
  // The request is still whole here, since the attempts used copies, and it can now be moved.
  return base_->RoundTrip(std::move(req));
}

// Blocks until the context ends. The first reload comes one period after the start, not at once.
void RunReloadTicker(const base::Context& ctx, std::chrono::milliseconds period, const std::function<void()>& reload) {
  using Clock = base::Context::Clock;
  auto next = Clock::now() + period;
  while (true) {
    auto now = Clock::now();
    if (next > now && !ctx.SleepFor(next - now)) return;
    if (ctx.Done()) return;
    reload();
    // Counted from the planned time, so short reloads do not shift the schedule. With a 10-minute
    // period, a reload running from minute 10 to 22 misses the tick at 20, and the next comes at
    // 32.
    next += period;
    // After a reload longer than a period, skip the missed ticks.
    if (auto after = Clock::now(); next <= after) next = after + period;
  }
}

http::TransportPtr NewRoundTripper(std::shared_ptr<Pool> pool, http::TransportPtr base,
                                   std::initializer_list<Option> options) {
  // Options run on the finished object; an empty one is skipped, because calling an empty
  // std::function throws.
  auto rt = std::make_shared<RoundTripper>(std::move(pool), std::move(base));
  for (const auto& opt : options)
    if (opt) opt(*rt);
  return rt;
}

}  // namespace proxy
