#include "scraper/frontier.h"

#include <unistd.h>

#include <cstring>

#include "base/hash.h"

namespace scraper {

namespace {

void putLength(std::string& out, uint32_t n) {
  char b[4];
  std::memcpy(b, &n, 4);
  out.append(b, 4);
}

uint32_t lengthAt(const std::string& buf, size_t at) {
  uint32_t n;
  std::memcpy(&n, buf.data() + at, 4);
  return n;
}

}  // namespace

WalkStack::~WalkStack() {
  if (file_) std::fclose(file_);
}

void WalkStack::Push(std::string_view record) {
  putLength(buf_, static_cast<uint32_t>(record.size()));
  buf_.append(record);
  putLength(buf_, static_cast<uint32_t>(record.size()));
  ++records_;
  if (buf_.size() > budget_ && !diskFailed_) spill();
}

bool WalkStack::Pop(std::string& record) {
  if (buf_.empty() && !reload()) return false;
  const uint32_t n = lengthAt(buf_, buf_.size() - 4);
  record.assign(buf_, buf_.size() - 4 - n, n);
  buf_.resize(buf_.size() - 8 - n);
  --records_;
  // A walk that has come back below what it spilled works from a buffer of
  // the budget's size, not from the largest it ever held.
  if (buf_.empty() && buf_.capacity() > budget_ * 2) std::string().swap(buf_);
  return true;
}

// The oldest records in memory go to the end of the file, leaving the newest
// half of the budget in memory: the walk pops many records before it needs
// the spilled ones back.
void WalkStack::spill() {
  if (!file_) file_ = std::tmpfile();
  if (!file_) {
    diskFailed_ = true;
    return;
  }
  const size_t keep = budget_ / 2;
  size_t off = 0, count = 0;
  while (off < buf_.size() && buf_.size() - off > keep) {
    off += 8 + lengthAt(buf_, off);
    ++count;
  }
  if (count == 0) return;
  if (fseeko(file_, static_cast<off_t>(fileEnd_), SEEK_SET) != 0 || std::fwrite(buf_.data(), 1, off, file_) != off ||
      std::fflush(file_) != 0) {
    diskFailed_ = true;
    return;
  }
  fileEnd_ += off;
  chunks_.push_back({off, count});
  buf_.erase(0, off);
}

bool WalkStack::reload() {
  if (chunks_.empty()) return false;
  const Chunk c = chunks_.back();
  chunks_.pop_back();
  const uint64_t at = fileEnd_ - c.bytes;
  buf_.resize(c.bytes);
  if (fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(buf_.data(), 1, c.bytes, file_) != c.bytes) {
    // The records of a chunk that cannot be read back are lost to the walk;
    // it goes on with the older ones.
    buf_.clear();
    records_ -= c.records;
    fileEnd_ = at;
    return reload();
  }
  fileEnd_ = at;
  // The disk space goes back as the walk comes back.
  (void)::ftruncate(::fileno(file_), static_cast<off_t>(fileEnd_));
  return true;
}

WalkQueue::~WalkQueue() {
  if (file_) std::fclose(file_);
}

void WalkQueue::Push(std::string_view record) {
  putLength(tail_, static_cast<uint32_t>(record.size()));
  tail_.append(record);
  ++records_;
  ++tailRecords_;
  if (tail_.size() <= budget_ / 2 || diskFailed_) return;
  // The newer half goes to the end of the file; the walk reads it back
  // when it has come through everything before it.
  if (!file_) file_ = std::tmpfile();
  if (!file_ || fseeko(file_, static_cast<off_t>(fileEnd_), SEEK_SET) != 0 ||
      std::fwrite(tail_.data(), 1, tail_.size(), file_) != tail_.size() || std::fflush(file_) != 0) {
    diskFailed_ = true;
    return;
  }
  fileEnd_ += tail_.size();
  chunks_.push_back({tail_.size(), tailRecords_});
  tail_.clear();
  tailRecords_ = 0;
}

bool WalkQueue::Pop(std::string& record) {
  if (records_ == 0) return false;
  if (headAt_ >= head_.size()) {
    head_.clear();
    headAt_ = 0;
    while (head_.empty() && chunkAt_ < chunks_.size()) {
      const Chunk c = chunks_[chunkAt_++];
      const uint64_t n = c.bytes;
      head_.resize(n);
      if (fseeko(file_, static_cast<off_t>(readAt_), SEEK_SET) != 0 || std::fread(head_.data(), 1, n, file_) != n) {
        // A chunk that cannot be read back is lost to the walk.
        records_ -= c.records;
        head_.clear();
      }
      readAt_ += n;
    }
    if (chunkAt_ == chunks_.size() && file_ && readAt_ == fileEnd_ && fileEnd_ > 0) {
      // Everything spilled has been read: the file starts over.
      (void)::ftruncate(::fileno(file_), 0);
      readAt_ = fileEnd_ = 0;
      chunks_.clear();
      chunkAt_ = 0;
    }
    if (head_.empty()) {
      head_.swap(tail_);
      tailRecords_ = 0;
    }
    if (head_.empty()) {
      records_ = 0;
      return false;
    }
  }
  const uint32_t n = lengthAt(head_, headAt_);
  record.assign(head_, headAt_ + 4, n);
  headAt_ += 4 + n;
  --records_;
  return true;
}

// Part of a SHA-256 digest: a site cannot choose addresses that collide, and
// the chance of two addresses of a crawl sharing one stays below one in a
// million up to ten million addresses.
uint64_t VisitedSet::digest(std::string_view key) {
  const auto d = base::SHA256(key);
  uint64_t h;
  std::memcpy(&h, d.data(), 8);
  return h == 0 ? 1 : h;
}

bool VisitedSet::Insert(std::string_view key) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const uint64_t h = digest(key);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i] == h) return false;
    if (slots_[i] == 0) {
      slots_[i] = h;
      ++size_;
      return true;
    }
  }
}

bool VisitedSet::Contains(std::string_view key) const {
  if (size_ == 0) return false;
  const uint64_t h = digest(key);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (slots_[i] == h) return true;
    if (slots_[i] == 0) return false;
  }
}

void VisitedSet::grow() {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (uint64_t h : old) {
    if (h == 0) continue;
    size_t i = h & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = h;
  }
}

}  // namespace scraper
