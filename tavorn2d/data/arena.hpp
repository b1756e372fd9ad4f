// The generational arena that owns every body, collider and joint of a world. Elements never move
// between slots, so an Index stays valid for the element's whole life and across world copies; one
// generation counter for the whole arena makes a handle kept past its element's removal stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "platform/fatal.hpp"

namespace tavorn2d::data {

using platform::Index;

template <typename T>
class Arena {
 public:
  struct FreeEntry {
    std::optional<uint32_t> next_free;
    bool operator==(const FreeEntry&) const = default;
  };
  struct OccupiedEntry {
    uint32_t generation = 0;
    T value;
  };
  using Entry = std::variant<FreeEntry, OccupiedEntry>;

  // max(n, 1) free slots chained in slot order.
  static Arena with_capacity(std::size_t n) {
    Arena arena;
    const std::size_t k = n < 1 ? 1 : n;
    arena.entries_.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
      std::optional<uint32_t> next;
      if (i + 1 < k) next = static_cast<uint32_t>(i + 1);
      arena.entries_.push_back(FreeEntry{next});
    }
    arena.free_list_head_ = 0;
    arena.slot_count_ = arena.entries_.size();
    return arena;
  }

  Index insert(T value) {
    if (!free_list_head_) return grow_and_insert(std::move(value));
    return insert_at_head(std::move(value));
  }

  // Doubles the slot count, then inserts into the first new slot. Only called with an empty free list.
  Index grow_and_insert(T value) {
    const std::size_t c = entries_.size();
    entries_.reserve(2 * c);
    for (std::size_t i = c; i < 2 * c; ++i) {
      std::optional<uint32_t> next = free_list_head_;
      if (i + 1 < 2 * c) next = static_cast<uint32_t>(i + 1);
      entries_.push_back(FreeEntry{next});
    }
    free_list_head_ = static_cast<uint32_t>(c);
    slot_count_ = entries_.size();
    return insert_at_head(std::move(value));
  }

  std::optional<T> remove(Index i) {
    OccupiedEntry* occupied = occupied_at(i);
    if (occupied == nullptr) return std::nullopt;
    std::optional<T> value(std::move(occupied->value));
    entries_[i.index] = FreeEntry{free_list_head_};
    free_list_head_ = i.index;
    generation_ += 1;  // u32: wraps at 2^32
    len_ -= 1;
    return value;
  }

  const T* get(Index i) const {
    const OccupiedEntry* occupied = occupied_at(i);
    return occupied == nullptr ? nullptr : &occupied->value;
  }
  T* get_mut(Index i) {
    OccupiedEntry* occupied = occupied_at(i);
    return occupied == nullptr ? nullptr : &occupied->value;
  }
  bool contains(Index i) const { return occupied_at(i) != nullptr; }

  // Strict lookup for handles the engine itself keeps: one that does not resolve is a broken invariant.
  const T& operator[](Index i) const {
    const OccupiedEntry* occupied = occupied_at(i);
    if (occupied == nullptr) platform::fatal("No element at index");
    return occupied->value;
  }
  T& operator[](Index i) {
    OccupiedEntry* occupied = occupied_at(i);
    if (occupied == nullptr) platform::fatal("No element at index");
    return occupied->value;
  }

  // Number of occupied slots.
  std::size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  // Number of slots, occupied or free.
  std::size_t capacity() const { return entries_.size(); }
  std::optional<uint32_t> free_list_head() const { return free_list_head_; }
  uint32_t generation() const { return generation_; }
  const std::vector<Entry>& entries() const { return entries_; }

  // Walks the occupied slots in slot order, yielding (handle, element).
  template <typename EntryVec, typename Value>
  class BasicIter {
   public:
    using value_type = std::pair<Index, Value&>;
    using difference_type = std::ptrdiff_t;
    BasicIter() = default;
    BasicIter(EntryVec* entries, std::size_t slot) : entries_(entries), slot_(slot) { skip_free(); }
    value_type operator*() const {
      auto& occupied = std::get<OccupiedEntry>((*entries_)[slot_]);
      return {Index{static_cast<uint32_t>(slot_), occupied.generation}, occupied.value};
    }
    BasicIter& operator++() {
      ++slot_;
      skip_free();
      return *this;
    }
    BasicIter operator++(int) {
      BasicIter old = *this;
      ++*this;
      return old;
    }
    bool operator==(const BasicIter& o) const { return slot_ == o.slot_; }

   private:
    void skip_free() {
      while (slot_ < entries_->size() && !std::holds_alternative<OccupiedEntry>((*entries_)[slot_])) ++slot_;
    }
    EntryVec* entries_ = nullptr;
    std::size_t slot_ = 0;
  };
  using iterator = BasicIter<std::vector<Entry>, T>;
  using const_iterator = BasicIter<const std::vector<Entry>, const T>;

  iterator begin() { return iterator(&entries_, 0); }
  iterator end() { return iterator(&entries_, entries_.size()); }
  const_iterator begin() const { return const_iterator(&entries_, 0); }
  const_iterator end() const { return const_iterator(&entries_, entries_.size()); }

 private:
  Arena() = default;

  Index insert_at_head(T value) {
    const uint32_t slot = *free_list_head_;
    if (slot >= entries_.size()) platform::fatal("index out of bounds: the free-list head is beyond the last slot");
    auto* free = std::get_if<FreeEntry>(&entries_[slot]);
    if (free == nullptr) platform::fatal("corrupt free list");
    free_list_head_ = free->next_free;
    len_ += 1;
    entries_[slot] = OccupiedEntry{generation_, std::move(value)};
    return Index{slot, generation_};
  }

  // The hottest lookup of the engine: the slot count is kept apart so the bounds test needs no
  // division by the entry size, and the alternative is tested before the entry is taken by
  // reference so no null test of an element address is left behind.
  const OccupiedEntry* occupied_at(Index i) const {
    if (i.index >= slot_count_) return nullptr;
    const Entry& entry = entries_.data()[i.index];
    if (!std::holds_alternative<OccupiedEntry>(entry)) return nullptr;
    const OccupiedEntry& occupied = std::get<OccupiedEntry>(entry);
    if (occupied.generation != i.generation) return nullptr;
    return &occupied;
  }
  OccupiedEntry* occupied_at(Index i) {
    return const_cast<OccupiedEntry*>(std::as_const(*this).occupied_at(i));
  }

  std::vector<Entry> entries_;
  // Always entries_.size().
  std::size_t slot_count_ = 0;
  std::optional<uint32_t> free_list_head_;
  std::size_t len_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace tavorn2d::data
