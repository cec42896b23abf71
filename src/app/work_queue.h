// A queue of per-page background jobs run by a few worker threads, for work
// that must not become one thread per page and must never hold up the code
// that queues it. A job is a page id with the number of the batch (the crawl)
// that queued it, so a backlog costs a few bytes a page and a batch's
// backlog can be ended as a whole.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace app {

class PageWorkQueue {
 public:
  // run is called with the job's batch and page on one of up to `workers`
  // threads, several jobs at a time, started in push order.
  PageWorkQueue(size_t workers, std::function<void(uint64_t batch, const std::string& pageID)> run)
      : workers_(std::max<size_t>(workers, 1)), run_(std::move(run)) {}
  PageWorkQueue(const PageWorkQueue&) = delete;
  PageWorkQueue& operator=(const PageWorkQueue&) = delete;
  ~PageWorkQueue() { Stop(); }

  // Queues a page of batch; never waits. A page of an ended batch, or one
  // pushed after Stop, is dropped.
  void Push(uint64_t batch, std::string pageID) {
    std::lock_guard lock(mu_);
    if (stopped_ || ended_.contains(batch)) return;
    jobs_.push_back({batch, std::move(pageID)});
    if (threads_.size() < workers_ && jobs_.size() > idle_) threads_.emplace_back([this] { work(); });
    notEmpty_.notify_one();
  }

  // Drops batch's queued pages and any it pushes later; jobs already running
  // finish.
  void EndBatch(uint64_t batch) {
    std::lock_guard lock(mu_);
    ended_.insert(batch);
    std::erase_if(jobs_, [&](const Job& j) { return j.batch == batch; });
    settle();
  }

  // Waits until every queued job has run.
  void Drain() {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
  }

  // Drops what is still queued, lets the running jobs finish and joins the
  // workers.
  void Stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
      jobs_.clear();
      threads.swap(threads_);
    }
    notEmpty_.notify_all();
    for (auto& t : threads) t.join();
    std::lock_guard lock(mu_);
    done_.notify_all();
  }

 private:
  struct Job {
    uint64_t batch;
    std::string pageID;
  };

  void settle() {
    if (jobs_.empty() && running_ == 0) done_.notify_all();
  }

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      notEmpty_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
      --idle_;
      if (stopped_) break;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
      lock.unlock();
      run_(job.batch, job.pageID);
      lock.lock();
      --running_;
      settle();
    }
  }

  const size_t workers_;
  std::function<void(uint64_t, const std::string&)> run_;
  std::mutex mu_;
  std::condition_variable notEmpty_, done_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::set<uint64_t> ended_;
  size_t idle_ = 0, running_ = 0;
  bool stopped_ = false;
};

}  // namespace app
