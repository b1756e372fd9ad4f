// A list with a fixed inline capacity; appending past it is a broken invariant and stops the program.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "platform/fatal.hpp"

namespace platform {

// Stores items in an array inside the object and counts how many leading slots are live. Adding
// and removing move that count, while indexing, iteration and comparison look only at the slots
// below it, so leftovers beyond it play no part.
template <typename T, std::size_t Capacity>
class InlineList {
 public:
  InlineList() = default;
  InlineList(std::initializer_list<T> items) {
    for (const T& t : items) push_back(t);
  }

  static constexpr std::size_t capacity() { return Capacity; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == Capacity; }

  void push_back(const T& value) {
    // The message is the one the contact-manifold code has always stopped with on a third point.
    if (size_ == Capacity) fatal("called `Result::unwrap()` on an `Err` value");
    items_[size_++] = value;
  }
  // Old values stay in their slots until overwritten; no destructor runs here.
  void clear() { size_ = 0; }
  // Only shortens: with three items, truncate(5) changes nothing and truncate(1) leaves the first.
  void truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void pop_back() {
    if (size_ == 0) fatal("internal error: pop from an empty inline list");
    --size_;
  }

  T& operator[](std::size_t i) {
    if (i >= size_) fatal("internal error: inline list index out of range");
    return items_[i];
  }
  const T& operator[](std::size_t i) const {
    if (i >= size_) fatal("internal error: inline list index out of range");
    return items_[i];
  }
  T& front() { return (*this)[0]; }
  // On an empty list size_ - 1 wraps to the largest size_t, which the bounds check in operator[]
  // rejects.
  T& back() { return (*this)[size_ - 1]; }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }

  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

  bool operator==(const InlineList& o) const {
    if (size_ != o.size_) return false;
    for (std::size_t i = 0; i < size_; ++i) {
      if (!(items_[i] == o.items_[i])) return false;
    }
    return true;
  }

 private:
  // Value-initialised up front, so T needs a default constructor, and copying a list copies all
  // Capacity slots.
  std::array<T, Capacity> items_{};
  std::size_t size_ = 0;
};

}  // namespace platform
