// A bounded queue of background jobs with one worker thread, for per-page
// work that must not become one thread per page.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

template <class Job>
class WorkQueue {
 public:
  // run is called on the worker thread, one job at a time, in push order.
  WorkQueue(size_t capacity, std::function<void(Job&)> run) : capacity_(capacity), run_(std::move(run)) {}
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue() { Stop(); }

  // Queues a job, waiting while the queue is full; the worker starts with the
  // first job. After Stop, jobs are dropped.
  void Push(Job job) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return stopped_ || jobs_.size() < capacity_; });
    if (stopped_) return;
    // The worker waits only for an empty queue: a wake-up per job would have
    // it contend for the lock with every Push of a burst.
    bool wasEmpty = jobs_.empty();
    jobs_.push_back(std::move(job));
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    if (wasEmpty) notEmpty_.notify_one();
  }

  // Waits until every queued job has run (tests).
  void Drain() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
  }

  // Drops what is still queued, lets the running job finish and joins the worker.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
      jobs_.clear();
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      notEmpty_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
      if (stopped_) break;
      Job job = std::move(jobs_.front());
      bool wasFull = jobs_.size() >= capacity_;
      jobs_.pop_front();
      busy_ = true;
      if (wasFull) notFull_.notify_one();
      lock.unlock();
      run_(job);
      lock.lock();
      busy_ = false;
      if (jobs_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
  }

  const size_t capacity_;
  std::function<void(Job&)> run_;
  std::mutex mu_;
  std::condition_variable notEmpty_, notFull_, idle_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopped_ = false;
  std::thread worker_;
};

}  // namespace app
