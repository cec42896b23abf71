/*
 * Keeps cancellation in a tree of shared State nodes: a child holds its parent, and the parent
 * holds a callback that cancels the child. Cancelling a node marks it, wakes its sleepers and runs
 * its callbacks, which carries the cancellation down the tree. Deadlines are not pushed that way:
 * a child settles on the earlier one when it is made, and Err, SleepFor and Wait hold it against
 * the clock. A node's mu guards its flag and callbacks.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace base {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;  // effective (min with parent's)
  std::mutex mu;
  std::condition_variable cv;
  bool canceled = false;
  uint64_t nextId = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t parentCallback = 0;

  // Takes the child's entry out of the parent's map, so short-lived children leave nothing behind
  // in a long-lived parent. Ids start at 1, so 0 means nothing was registered.
  ~State() {
    if (parent && parentCallback) {
      std::lock_guard<std::mutex> lock(parent->mu);
      parent->callbacks.erase(parentCallback);
    }
  }

  void cancel() {
    std::map<uint64_t, std::function<void()>> cbs;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (canceled) return;
      canceled = true;
      cbs.swap(callbacks);
    }
    cv.notify_all();
    // Run with mu released: a callback may drop the last reference to a child, whose destructor
    // locks this same mutex.
    for (auto& [id, fn] : cbs) fn();
  }

  bool canceledChain() {
    for (State* s = this; s; s = s->parent.get()) {
      std::lock_guard<std::mutex> lock(s->mu);
      if (s->canceled) return true;
    }
    return false;
  }
};

Context Context::Background() {
  static std::shared_ptr<State> root = std::make_shared<State>();
  return Context(root);
}

namespace {
std::pair<Context, Context::CancelFunc> makeChild(const std::shared_ptr<Context::State>& parent,
                                                  std::optional<Context::Clock::time_point> dl,
                                                  Context (*wrap)(std::shared_ptr<Context::State>)) {
  auto child = std::make_shared<Context::State>();
  child->parent = parent;
  child->deadline = parent->deadline;
  // With the parent's deadline 5 seconds away, a request for 10 keeps 5 and one for 3 takes 3.
  if (dl && (!child->deadline || *dl < *child->deadline)) child->deadline = dl;
  // Weak, since the child owns its parent: a strong reference in the parent's callbacks would form
  // a cycle.
  std::weak_ptr<Context::State> weak = child;
  bool parentDone = false;
  {
    std::lock_guard<std::mutex> lock(parent->mu);
    if (parent->canceled) {
      parentDone = true;
    } else {
      uint64_t id = parent->nextId++;
      parent->callbacks[id] = [weak] {
        if (auto c = weak.lock()) c->cancel();
      };
      child->parentCallback = id;
    }
  }
  // A cancelled parent has already handed off its callbacks, so one added now would never run.
  if (parentDone) child->cancel();
  Context::CancelFunc cancel = [weak] {
    if (auto c = weak.lock()) c->cancel();
  };
  return {wrap(child), cancel};
}
}  // namespace

std::pair<Context, Context::CancelFunc> Context::WithCancel() const {
  return makeChild(state_, std::nullopt, [](std::shared_ptr<State> s) { return Context(std::move(s)); });
}

std::pair<Context, Context::CancelFunc> Context::WithDeadline(Clock::time_point deadline) const {
  return makeChild(state_, deadline, [](std::shared_ptr<State> s) { return Context(std::move(s)); });
}

std::pair<Context, Context::CancelFunc> Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

std::optional<Error> Context::Err() const {
  // A parent's cancellation reaches the child through its callback, but check
  // the chain too so a callback racing with us cannot be missed.
  if (state_->canceledChain()) return Canceled();
  if (state_->deadline && Clock::now() >= *state_->deadline) return DeadlineExceeded();
  return std::nullopt;
}

bool Context::Done() const { return Err().has_value(); }

Status Context::Check() const {
  if (auto e = Err()) return std::unexpected(*e);
  return {};
}

std::optional<Context::Clock::time_point> Context::Deadline() const { return state_->deadline; }

bool Context::SleepFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  bool hitDeadline = false;
  if (state_->deadline && *state_->deadline < until) {
    until = *state_->deadline;
    // A sleep of 10 seconds with 3 left until the deadline ends after 3 and returns false, though
    // nothing was cancelled.
    hitDeadline = true;
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return state_->canceled; });
  if (state_->canceled) return false;
  lock.unlock();
  if (hitDeadline) return false;
  return !state_->canceledChain();
}

void Context::Wait() const {
  std::unique_lock<std::mutex> lock(state_->mu);
  if (state_->deadline) {
    state_->cv.wait_until(lock, *state_->deadline, [&] { return state_->canceled; });
  } else {
    state_->cv.wait(lock, [&] { return state_->canceled; });
  }
}

uint64_t Context::OnDone(std::function<void()> fn) const {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->canceled) {
      uint64_t id = state_->nextId++;
      state_->callbacks[id] = std::move(fn);
      return id;
    }
  }
  // Called without the lock, so fn may use this context itself; the 0 returned is an id
  // RemoveOnDone ignores.
  fn();
  return 0;
}

// Once cancel has taken the callbacks out of the map, this removes nothing and fn may still run.
void Context::RemoveOnDone(uint64_t id) const {
  if (!id) return;
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->callbacks.erase(id);
}

}  // namespace base
