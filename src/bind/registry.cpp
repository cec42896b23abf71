/*
 * Keeps a table of callable methods under 32-bit ids hashed from their names and runs them on JSON
 * arguments. Call runs a method on the caller's thread; Dispatch does so on a detached thread and
 * hands the outcome to a callback. One mutex guards the table, the closed flag and the count of
 * running calls, which Close waits on.
 */
#include "bind/registry.h"

#include <thread>

namespace binding {

// The prefix is part of the hashed text, so whoever computes an id elsewhere must include it.
uint32_t MethodID(std::string_view name) {
  std::string full(kMethodPrefix);
  full += name;
  return base::Fnv1a32(full);
}

namespace detail {
Outcome countError(std::string_view method, size_t want, size_t got) {
  return base::Fail(std::string(method) + ": expected " + std::to_string(want) + " argument" +
                        (want == 1 ? "" : "s") + ", got " + std::to_string(got),
                    base::ErrorKind::Invalid);
}
}  // namespace detail

void Registry::addThunk(std::string_view name, Thunk t, std::string params) {
  std::lock_guard lock(mu_);
  // Adding a name again replaces its earlier entry.
  methods_[MethodID(name)] = Entry{std::string(name), std::move(t), std::move(params)};
}

bool Registry::Has(uint32_t id) const {
  std::lock_guard lock(mu_);
  return methods_.contains(id);
}

std::string Registry::Name(uint32_t id) const {
  std::lock_guard lock(mu_);
  auto it = methods_.find(id);
  return it == methods_.end() ? std::string() : it->second.name;
}

std::vector<std::string> Registry::Names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.reserve(methods_.size());
  for (const auto& [id, e] : methods_) out.push_back(e.name);
  return out;
}

std::string Registry::Params(uint32_t id) const {
  std::lock_guard lock(mu_);
  auto it = methods_.find(id);
  return it == methods_.end() ? std::string() : it->second.params;
}

size_t Registry::size() const {
  std::lock_guard lock(mu_);
  return methods_.size();
}

Outcome Registry::Call(uint32_t id, const base::json::Value& args) const {
  // Copied out under the lock so that the method itself runs without it; a slow call then does not
  // hold up others, and a method may use the registry.
  Thunk thunk;
  std::string name;
  {
    std::lock_guard lock(mu_);
    auto it = methods_.find(id);
    if (it == methods_.end())
      return base::Fail("unknown method id " + std::to_string(id), base::ErrorKind::NotFound);
    thunk = it->second.thunk;
    name = it->second.name;
  }
  // Stands in for null arguments, which count as an empty list.
  static const base::json::Value::Array kNoArgs;
  const base::json::Value::Array* list = &kNoArgs;
  if (args.isArray())
    list = &args.array();
  else if (!args.isNull())
    return base::Fail(name + ": arguments must be a JSON array", base::ErrorKind::Invalid);
  // The boundary to the front end: nothing thrown below may end the process.
  try {
    return thunk(*list);
  } catch (const std::exception& e) {
    return base::Fail(name + ": " + e.what());
  } catch (...) {
    return base::Fail(name + ": unexpected failure");
  }
}

void Registry::Dispatch(uint32_t id, base::json::Value args, std::function<void(Outcome)> done) {
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      done(base::Fail("application is shutting down"));
      return;
    }
    // Counted before the thread starts, under the same lock as the closed_ test, so Close cannot
    // miss a call that was let in.
    ++running_;
  }
  std::thread([this, id, args = std::move(args), done = std::move(done)]() mutable {
    done(Call(id, args));
    // The count drops only after done has returned, so Close waits for the callbacks too.
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

// Refuses new dispatches for good, even when the wait times out. False means calls are still
// running; their threads use this object, so it must outlive them.
bool Registry::Close(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  closed_ = true;
  return idle_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

std::string ReplyJSON(const Outcome& o) {
  base::json::Writer w;
  w.BeginObject();
  if (o) {
    w.Key("result");
    w.Number(*o);
  } else {
    w.Key("error");
    w.String(o.error().message());
  }
  w.EndObject();
  return w.take();
}

}  // namespace binding
