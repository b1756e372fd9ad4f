// Lets a lazy walk with a `next()` that answers an optional item be used in a range-for loop.
#pragma once

#include <optional>

namespace tavorn2d::data {

template <typename Walk, typename Item>
class WalkIterator {
 public:
  WalkIterator() = default;
  explicit WalkIterator(Walk* walk) : walk_(walk) { advance(); }
  const Item& operator*() const { return *current_; }
  const Item* operator->() const { return &*current_; }
  WalkIterator& operator++() {
    advance();
    return *this;
  }
  // Only the end is ever compared against.
  bool operator==(const WalkIterator& o) const { return current_.has_value() == o.current_.has_value(); }

 private:
  void advance() {
    // Items may hold references, so they are rebuilt in place rather than assigned.
    current_.reset();
    if (auto item = walk_->next()) current_.emplace(*item);
  }
  Walk* walk_ = nullptr;
  std::optional<Item> current_;
};

}  // namespace tavorn2d::data
