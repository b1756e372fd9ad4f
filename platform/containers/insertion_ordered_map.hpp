// A map that iterates in insertion order (the order can reach a result), found by key through an
// open-addressing hash index. The index is only ever probed, never iterated, so the hash decides no
// order; it replaces an ordered tree whose node per entry cost an allocation on every insert and a
// pointer chase per level on every lookup, in structures the step rebuilds or probes many times.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// Hash of a key that is one integer or a pair of 32-bit integers; other key types bring their own.
struct IntegerKeyHash {
  template <typename A, typename B>
  constexpr uint64_t operator()(const std::pair<A, B>& k) const {
    return static_cast<uint64_t>(static_cast<uint32_t>(k.first)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(k.second)) << 32);
  }
  template <typename T>
    requires std::is_integral_v<T>
  constexpr uint64_t operator()(T k) const {
    return static_cast<uint64_t>(k);
  }
};

template <typename Key, typename Value, typename Hash = IntegerKeyHash>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  Value* find(const Key& key) {
    const std::size_t s = find_slot(key);
    return s == NONE ? nullptr : &entries_[slots_[s] - 1].second;
  }
  const Value* find(const Key& key) const {
    const std::size_t s = find_slot(key);
    return s == NONE ? nullptr : &entries_[slots_[s] - 1].second;
  }
  bool contains(const Key& key) const { return find_slot(key) != NONE; }

  // Inserts at the end, or replaces the value of a present key in place (its position is kept).
  Value& insert(const Key& key, Value value) {
    if (const std::size_t s = find_slot(key); s != NONE) {
      Value& v = entries_[slots_[s] - 1].second;
      v = std::move(value);
      return v;
    }
    entries_.emplace_back(key, std::move(value));
    if (2 * entries_.size() > slots_.size()) {
      rebuild(2 * entries_.size());
    } else {
      place(entries_.size() - 1);
    }
    return entries_.back().second;
  }

  // Keeps the entries for which `keep(key, value)` answers true, in their order.
  template <typename Pred>
  void retain(Pred&& keep) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (keep(static_cast<const Key&>(entries_[i].first), entries_[i].second)) {
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
      }
    }
    if (out == entries_.size()) return;
    entries_.resize(out);
    reindex();
  }

  bool erase(const Key& key) {
    const std::size_t s = find_slot(key);
    if (s == NONE) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(slots_[s] - 1));
    reindex();
    return true;
  }

  // Removes the entry and moves the last entry into its place (so only that one entry changes
  // position); answers whether the key was present.
  bool swap_remove(const Key& key) {
    const std::size_t s = find_slot(key);
    if (s == NONE) return false;
    const std::size_t pos = slots_[s] - 1;
    erase_slot(s);
    const std::size_t last = entries_.size() - 1;
    if (pos != last) {
      slots_[find_slot(entries_[last].first)] = static_cast<uint32_t>(pos + 1);
      entries_[pos] = std::move(entries_[last]);
    }
    entries_.pop_back();
    return true;
  }

  void clear() {
    // Few entries in a large index: empty only their probe runs. Each entry's slot lies in the run
    // from its home to the next empty slot, so emptying every such run from every home empties all.
    if (4 * entries_.size() < slots_.size()) {
      const std::size_t mask = slots_.size() - 1;
      for (const Entry& e : entries_) {
        for (std::size_t s = home(e.first); slots_[s] != 0; s = (s + 1) & mask) slots_[s] = 0;
      }
    } else {
      std::fill(slots_.begin(), slots_.end(), 0u);
    }
    entries_.clear();
  }

  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cend(); }

  bool operator==(const InsertionOrderedMap& o) const { return entries_ == o.entries_; }

 private:
  static constexpr std::size_t NONE = ~std::size_t{0};
  static constexpr std::size_t MIN_SLOTS = 8;

  std::size_t home(const Key& key) const {
    // Fibonacci hashing: the top bits of the product spread neighbouring keys over the index.
    const uint64_t h = Hash{}(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> shift_);
  }

  std::size_t find_slot(const Key& key) const {
    if (slots_.empty()) return NONE;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = home(key);; s = (s + 1) & mask) {
      const uint32_t v = slots_[s];
      if (v == 0) return NONE;
      if (entries_[v - 1].first == key) return s;
    }
  }

  void place(std::size_t entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = home(entries_[entry].first);
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(entry + 1);
  }

  // Empties slot `i` and pulls later entries of its probe run back so that no lookup stops short.
  void erase_slot(std::size_t i) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t j = i;
    while (true) {
      j = (j + 1) & mask;
      const uint32_t v = slots_[j];
      if (v == 0) break;
      const std::size_t k = home(entries_[v - 1].first);
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (!stays) {
        slots_[i] = v;
        i = j;
      }
    }
    slots_[i] = 0;
  }

  void rebuild(std::size_t min_slots) {
    std::size_t n = MIN_SLOTS;
    unsigned bits = 3;
    while (n < min_slots) {
      n *= 2;
      ++bits;
    }
    slots_.assign(n, 0u);
    shift_ = 64 - bits;
    for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  void reindex() {
    if (2 * entries_.size() > slots_.size()) {
      rebuild(2 * entries_.size());
      return;
    }
    std::fill(slots_.begin(), slots_.end(), 0u);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry position + 1, or 0 for an empty slot; a power of two long
  unsigned shift_ = 64;
};

}  // namespace platform
