// A max-heap whose order among equal entries is fixed by its push and pop moves, so every walk
// that takes equal-cost entries out of it does so in the same order on every run and machine.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quillet2d {

// `Greater(a, b)` answers whether a ranks strictly above b. Entries never compare as "equal" by
// anything but that answer, so NaN weights are handled by whatever the comparison says. `Storage` is
// any list with the std::vector operations used below (a small inline list for per-query heaps).
template <typename T, typename Greater, typename Storage = std::vector<T>>
class BinaryHeap {
 public:
  bool empty() const { return data_.empty(); }
  void clear() { data_.clear(); }
  const T* peek() const { return data_.empty() ? nullptr : &data_.front(); }

  // Appends, then moves the entry up while it ranks strictly above its parent.
  void push(T item) {
    data_.push_back(std::move(item));
    sift_up(0, data_.size() - 1);
  }

  // Takes the top. The former last entry does not go to the top and sink from there: the hole left
  // at the top is first moved down to the bottom level along the larger children, then the former
  // last entry is put into it and moved up. That order decides which of several equal entries
  // surfaces next.
  std::optional<T> pop() {
    if (data_.empty()) return std::nullopt;
    T item = std::move(data_.back());
    data_.pop_back();
    if (!data_.empty()) {
      std::swap(item, data_.front());
      sift_down_to_bottom(0);
    }
    return item;
  }

 private:
  // Moves the entry at `pos` up towards `start` while it ranks strictly above its parent.
  std::size_t sift_up(std::size_t start, std::size_t pos) {
    T moving = std::move(data_[pos]);
    while (pos > start) {
      std::size_t parent = (pos - 1) / 2;
      if (!greater_(moving, data_[parent])) break;
      data_[pos] = std::move(data_[parent]);
      pos = parent;
    }
    data_[pos] = std::move(moving);
    return pos;
  }

  void sift_down_to_bottom(std::size_t pos) {
    const std::size_t end = data_.size();
    const std::size_t start = pos;
    T moving = std::move(data_[pos]);
    std::size_t child = 2 * pos + 1;
    // Both children exist: follow the larger one; the right one wins unless the left one is strictly larger.
    while (end >= 2 && child <= end - 2) {
      if (!greater_(data_[child], data_[child + 1])) child += 1;
      data_[pos] = std::move(data_[child]);
      pos = child;
      child = 2 * pos + 1;
    }
    // A lone left child on the last level is taken last.
    if (child == end - 1) {
      data_[pos] = std::move(data_[child]);
      pos = child;
    }
    data_[pos] = std::move(moving);
    sift_up(start, pos);
  }

  Storage data_;
  Greater greater_{};
};

}  // namespace quillet2d
