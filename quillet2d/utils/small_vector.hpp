// A growable list that keeps its first N elements inside the object and only goes to the heap past
// them, for the scratch lists of the per-pair queries: a query that stays within N allocates nothing.
#pragma once

#include <cstddef>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/fatal.hpp"

namespace quillet2d {

// Plain data only: elements are copied bytewise and never destroyed. Slots beyond size() hold no value
// and are never read, copied included.
template <typename T, std::size_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(N > 0);

 public:
  SmallVector() = default;
  // Copies only: a moved-from object would keep pointing into the other's inline room.
  SmallVector(const SmallVector& o) { assign_from(o); }
  SmallVector& operator=(const SmallVector& o) {
    if (this != &o) assign_from(o);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Keeps any heap block for the next fill.
  void clear() {
    heap_.clear();
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }

  void push_back(const T& value) {
    if (spilled_) {
      heap_.push_back(value);
      data_ = heap_.data();
    } else if (size_ < N) {
      ::new (static_cast<void*>(inline_items() + size_)) T(value);
    } else {
      // The first time past N: the inline elements move to the heap, which holds everything from then on.
      heap_.assign(inline_items(), inline_items() + size_);
      heap_.push_back(value);
      spilled_ = true;
      data_ = heap_.data();
    }
    ++size_;
  }
  void pop_back() {
    if (size_ == 0) platform::fatal("internal error: pop from an empty list");
    if (spilled_) heap_.pop_back();
    --size_;
  }

  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

  operator std::span<const T>() const { return {data(), size_}; }  // NOLINT(google-explicit-constructor)

 private:
  // An unsigned char array provides storage for the elements placed in it (they are implicit-lifetime).
  T* inline_items() { return reinterpret_cast<T*>(storage_); }
  const T* inline_items() const { return reinterpret_cast<const T*>(storage_); }

  void assign_from(const SmallVector& o) {
    if (o.spilled_) {
      heap_ = o.heap_;
      spilled_ = true;
      data_ = heap_.data();
    } else {
      heap_.clear();
      spilled_ = false;
      data_ = inline_items();
      for (std::size_t i = 0; i < o.size_; ++i) ::new (static_cast<void*>(inline_items() + i)) T(o.inline_items()[i]);
    }
    size_ = o.size_;
  }

  alignas(T) unsigned char storage_[N * sizeof(T)];
  // The inline room or the heap block, whichever holds the elements.
  T* data_ = inline_items();
  std::size_t size_ = 0;
  bool spilled_ = false;
  std::vector<T> heap_;
};

}  // namespace quillet2d
