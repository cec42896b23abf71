// Cancellation and deadlines that travel from a caller to every blocking call
// it makes (HTTP transfers, SQLite statements, sleeps, loops).
//
// A Context is a cheap, copyable handle. A child is done when it is cancelled,
// when its own deadline passes, or when any ancestor is done. Cancelling never
// blocks on the work being cancelled; callbacks registered with OnDone run once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace base {

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using CancelFunc = std::function<void()>;

  // The root context: never cancelled, no deadline.
  static Context Background();

  // A child that is cancelled by calling the returned function (idempotent).
  std::pair<Context, CancelFunc> WithCancel() const;
  // A child with a deadline (the earlier of its own and its parent's applies).
  std::pair<Context, CancelFunc> WithDeadline(Clock::time_point deadline) const;
  std::pair<Context, CancelFunc> WithTimeout(Clock::duration timeout) const;

  bool Done() const;
  // "context canceled" / "context deadline exceeded" once done; empty before.
  std::optional<Error> Err() const;
  // Err() as a Status, for TRY.
  Status Check() const;
  // The effective deadline along the chain, if any.
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps for d or until done; false when woken by cancellation.
  bool SleepFor(Clock::duration d) const;
  // Waits until done (or the deadline).
  void Wait() const;

  // Registers fn to run once when this context becomes done by cancellation
  // (immediately, on this thread, if it already is). Returns an id for Remove.
  // Deadlines fire the callbacks only when someone observes them (Done/Sleep).
  uint64_t OnDone(std::function<void()> fn) const;
  void RemoveOnDone(uint64_t id) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace base
