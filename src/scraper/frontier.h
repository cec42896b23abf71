// What a crawl still has to visit and what it has visited, kept so that the
// crawl's memory does not grow with either: an endless site (a calendar
// whose every page links to the next day, a page of a million links) makes
// the pending work as large as it likes.
//
//  - WalkStack: the walk's pending work as opaque records, last in first
//    out. The newest records stay in memory up to a byte budget; the older
//    ones go, in chunks, to an unnamed temporary file, and come back when
//    the walk returns to them. The order of the records never changes.
//  - WalkQueue: the same, first in first out (a breadth-first walk): the
//    newest and the oldest records stay in memory, those between go to disk.
//  - VisitedSet: the addresses already taken, as 64-bit digests of their
//    keys (16 bytes an address), not as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace scraper {

// Beyond this many bytes of pending records the older part goes to disk.
inline constexpr size_t kWalkStackMemory = size_t(16) << 20;

class WalkStack {
 public:
  explicit WalkStack(size_t memoryBytes = kWalkStackMemory) : budget_(memoryBytes < 64 ? 64 : memoryBytes) {}
  ~WalkStack();
  WalkStack(const WalkStack&) = delete;
  WalkStack& operator=(const WalkStack&) = delete;

  void Push(std::string_view record);
  // The newest record, taken off; false when none is left.
  bool Pop(std::string& record);
  bool empty() const { return records_ == 0; }
  size_t size() const { return records_; }
  // Bytes held in memory and on disk now.
  size_t memoryBytes() const { return buf_.size(); }
  uint64_t diskBytes() const { return fileEnd_; }

 private:
  void spill();
  bool reload();

  size_t budget_;
  // Each record framed by its length on both sides, so the buffer reads
  // from either end.
  std::string buf_;
  size_t records_ = 0;
  std::FILE* file_ = nullptr;
  uint64_t fileEnd_ = 0;
  struct Chunk {
    uint64_t bytes;
    size_t records;
  };
  std::vector<Chunk> chunks_;  // on disk, oldest first
  bool diskFailed_ = false;    // a full or unwritable temporary folder: everything stays in memory
};

class WalkQueue {
 public:
  explicit WalkQueue(size_t memoryBytes = kWalkStackMemory) : budget_(memoryBytes < 64 ? 64 : memoryBytes) {}
  ~WalkQueue();
  WalkQueue(const WalkQueue&) = delete;
  WalkQueue& operator=(const WalkQueue&) = delete;

  void Push(std::string_view record);
  // The oldest record, taken off; false when none is left.
  bool Pop(std::string& record);
  bool empty() const { return records_ == 0; }
  size_t size() const { return records_; }

 private:
  size_t budget_;
  // Records framed by their length: head_ read from headAt_, tail_ appended.
  std::string head_, tail_;
  size_t headAt_ = 0;
  size_t records_ = 0;
  std::FILE* file_ = nullptr;
  uint64_t readAt_ = 0, fileEnd_ = 0;
  struct Chunk {
    uint64_t bytes;
    size_t records;
  };
  std::vector<Chunk> chunks_;  // on disk, oldest first; those before chunkAt_ are read
  size_t chunkAt_ = 0;
  size_t tailRecords_ = 0;
  bool diskFailed_ = false;
};

class VisitedSet {
 public:
  // True when the key was not there yet (and is now).
  bool Insert(std::string_view key);
  bool Contains(std::string_view key) const;
  size_t size() const { return size_; }

 private:
  static uint64_t digest(std::string_view key);
  void grow();
  std::vector<uint64_t> slots_;  // 0: free
  size_t size_ = 0;
};

}  // namespace scraper
