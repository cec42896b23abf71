// A hash table keyed by texts, for the views that join a site's hundreds of
// thousands of addresses in memory. The standard unordered map allocates a
// node for every entry and divides for every probe, which cost those views
// more than reading the rows; this one keeps its entries in one array of
// slots (open addressing, linear probing, a power-of-two size) and its keys
// as views.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Copies of many small texts in large blocks: a view of a kept text stays
// valid as long as the arena, and keeping one costs no allocation of its own.
class TextArena {
 public:
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
      size_t size = std::max(kBlockBytes, text.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      at_ = blocks_.back().get();
      left_ = size;
    }
    std::memcpy(at_, text.data(), text.size());
    std::string_view out(at_, text.size());
    at_ += text.size();
    left_ -= text.size();
    return out;
  }

 private:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  size_t left_ = 0;
};

// A well-mixed 64-bit hash of a text, eight bytes at a step.
inline uint64_t textTableHash(std::string_view s) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (s.size() * 0xc2b2ae3d27d4eb4full);
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// Texts to values. Keys are views: of texts the caller keeps alive, or, with
// an arena given, of the arena's copies made as keys are added. A pointer to
// a value holds until the next insertion.
template <class V>
class TextTable {
 public:
  explicit TextTable(size_t expected = 0, TextArena* arena = nullptr) : arena_(arena) {
    size_t cap = 16;
    while (cap < expected + expected / 2 + 1) cap <<= 1;
    slots_.resize(cap);
  }

  // The value under key, value-initialised when the key is new, and whether
  // it is new.
  std::pair<V*, bool> tryEmplace(std::string_view key) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const uint64_t h = textTableHash(key);
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.hash = h;
        s.key = arena_ ? arena_->keep(key) : key;
        s.value = V{};
        ++size_;
        return {&s.value, true};
      }
      if (s.hash == h && s.key == key) return {&s.value, false};
    }
  }

  V& operator[](std::string_view key) { return *tryEmplace(key).first; }

  const V* find(std::string_view key) const {
    if (size_ == 0) return nullptr;
    const uint64_t h = textTableHash(key);
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == h && s.key == key) return &s.value;
    }
  }
  V* find(std::string_view key) { return const_cast<V*>(std::as_const(*this).find(key)); }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls f(key, value) for every entry, in no particular order.
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.used) f(s.key, s.value);
  }

 private:
  struct Slot {
    std::string_view key;
    uint64_t hash = 0;
    V value{};
    bool used = false;
  };

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (Slot& s : old) {
      if (!s.used) continue;
      size_t i = s.hash & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  TextArena* arena_ = nullptr;
};

}  // namespace base
