// A side table that attaches values to the handles of another arena, keyed by slot. An entry
// answers only to the handle generation it was written for, so a reused slot never inherits the
// value of the element that held it before.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/containers/generational_index.hpp"
#include "platform/fatal.hpp"

namespace tavorn2d::data {

template <typename T>
class Coarena {
 public:
  // The generation of entries that no live handle may match.
  static constexpr uint32_t NO_GENERATION = 0xFFFFFFFFu;

  struct Entry {
    uint32_t generation = NO_GENERATION;
    T value;
  };

  const T* get(platform::Index h) const {
    if (h.index >= data_.size() || data_[h.index].generation != h.generation) return nullptr;
    return &data_[h.index].value;
  }
  T* get_mut(platform::Index h) {
    return const_cast<T*>(std::as_const(*this).get(h));
  }

  // Writes the value for the handle, lengthening the table with (NO_GENERATION, invalid) entries.
  void insert(platform::Index h, T value, const T& invalid) {
    if (h.index >= data_.size()) data_.resize(std::size_t{h.index} + 1, Entry{NO_GENERATION, invalid});
    data_[h.index] = Entry{h.generation, std::move(value)};
  }

  // Takes the handle's value out, leaving (NO_GENERATION, invalid) behind; none when it has no entry.
  std::optional<T> remove(platform::Index h, T invalid) {
    if (h.index >= data_.size() || data_[h.index].generation != h.generation) return std::nullopt;
    std::optional<T> value(std::move(data_[h.index].value));
    data_[h.index] = Entry{NO_GENERATION, std::move(invalid)};
    return value;
  }

  // Both handles' values, each created with `default_value` when the slot had no entry for it.
  std::pair<T&, T&> ensure_pair(platform::Index a, platform::Index b, const T& default_value) {
    if (a.index == b.index) platform::fatal("Cannot index the same object twice.");
    const uint32_t m = a.index > b.index ? a.index : b.index;
    if (data_.size() <= m) data_.resize(std::size_t{m} + 1, Entry{NO_GENERATION, default_value});
    for (platform::Index h : {a, b}) {
      Entry& e = data_[h.index];
      if (e.generation != h.generation) e = Entry{h.generation, default_value};
    }
    return {data_[a.index].value, data_[b.index].value};
  }

  const std::vector<Entry>& entries() const { return data_; }

 private:
  std::vector<Entry> data_;
};

}  // namespace tavorn2d::data
