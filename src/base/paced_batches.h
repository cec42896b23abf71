// Items on their way from any number of producers to one consumer that takes
// them in batches: one batch at a time (the next once the consumer has said
// the last ran) and at most one every pace, each batch one text (open, the
// items separated by commas, close) of up to batchBytes of items. A consumer
// that always has a batch waiting never gets a moment for anything else (a
// web page that runs them never draws); one that gets a batch per pace does
// the work of one run for everything gathered meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class PacedBatches {
 public:
  struct Options {
    std::string_view open, close;
    size_t batchBytes = 0;   // a batch takes no more items once past this
    int64_t paceMicros = 0;  // from one batch handed on to the next
    bool keepNames = false;  // each batch lists its items' names
  };
  struct Batch {
    std::string text;  // open, the items, close
    size_t bytes = 0;  // the items' Cost
    size_t count = 0;
    std::vector<std::string> names;  // with keepNames
  };

  explicit PacedBatches(Options o) : o_(o) {}

  // Before the first Add: whether batches list their items' names.
  void KeepNames(bool keep) { o_.keepNames = keep; }

  // What an item of these pieces counts towards its batch's bytes.
  static size_t Cost(std::initializer_list<std::string_view> pieces) {
    size_t n = 1;  // its comma
    for (std::string_view p : pieces) n += p.size();
    return n;
  }

  // Any thread. Appends an item, its pieces in order. True when the caller
  // must see that the consumer asks for the next batch: none was due.
  bool Add(std::string_view name, std::initializer_list<std::string_view> pieces);

  // The consumer, on one thread. The next batch to hand on at now (monotonic
  // microseconds), or none: a batch is running, nothing is gathered, or the
  // pace has not passed since the last batch, when *waitMicros (else 0) says
  // how long until it has. After none, the consumer asks again when the
  // batch running has run, or after the wait; an Add that returns true while
  // nothing is due means it must ask again too.
  std::optional<Batch> Next(int64_t now, int64_t* waitMicros);

  // The consumer: the batch Next handed on has run.
  void Ran() { running_ = false; }

 private:
  Options o_;
  std::mutex mu_;
  std::deque<Batch> gathered_;  // under mu_
  bool due_ = false;            // the consumer will ask; under mu_
  // The consumer's own:
  bool running_ = false;
  std::optional<int64_t> lastHandOn_;
};

}  // namespace base
