// Component storage: one sparse set per component type. Values sit densely in a vector for cheap
// iteration; a slot-indexed table finds them. Removal swaps the last value into the hole, so a
// reference into a storage is only good until that storage next gains or loses a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/app/entity.hpp"

namespace platform::app {

class StorageBase {
 public:
  virtual ~StorageBase() = default;
  virtual bool erase(uint32_t index) = 0;
  virtual bool contains(uint32_t index) const = 0;
  virtual std::size_t size() const = 0;
  virtual std::span<const Entity> entities() const = 0;
};

template <typename C>
class SparseSet final : public StorageBase {
 public:
  C* get(uint32_t index) {
    auto pos = position(index);
    return pos ? &values_[*pos] : nullptr;
  }
  const C* get(uint32_t index) const {
    auto pos = position(index);
    return pos ? &values_[*pos] : nullptr;
  }

  // Adds the value, or replaces the entity's earlier value (which is destroyed here). True when new.
  bool insert(Entity e, C&& value) {
    if (auto pos = position(e.index)) {
      [[maybe_unused]] C old = std::move(values_[*pos]);
      values_[*pos] = std::move(value);
      entities_[*pos] = e;
      return false;
    }
    if (sparse_.size() <= e.index) sparse_.resize(std::size_t{e.index} + 1, 0);
    entities_.push_back(e);
    values_.push_back(std::move(value));
    sparse_[e.index] = static_cast<uint32_t>(values_.size());
    return true;
  }

  std::optional<C> take(uint32_t index) {
    auto pos = position(index);
    if (!pos) return std::nullopt;
    std::optional<C> out(std::move(values_[*pos]));
    remove_at(*pos);
    return out;
  }

  bool erase(uint32_t index) override {
    auto pos = position(index);
    if (!pos) return false;
    {
      // Destroy the value itself rather than letting a move-assignment swallow it.
      [[maybe_unused]] C gone = std::move(values_[*pos]);
    }
    remove_at(*pos);
    return true;
  }

  bool contains(uint32_t index) const override { return position(index).has_value(); }
  std::size_t size() const override { return values_.size(); }
  std::span<const Entity> entities() const override { return entities_; }

 private:
  std::optional<std::size_t> position(uint32_t index) const {
    if (index >= sparse_.size() || sparse_[index] == 0) return std::nullopt;
    return std::size_t{sparse_[index]} - 1;
  }

  void remove_at(std::size_t pos) {
    const std::size_t last = values_.size() - 1;
    sparse_[entities_[pos].index] = 0;
    if (pos != last) {
      values_[pos] = std::move(values_[last]);
      entities_[pos] = entities_[last];
      sparse_[entities_[pos].index] = static_cast<uint32_t>(pos + 1);
    }
    values_.pop_back();
    entities_.pop_back();
  }

  std::vector<uint32_t> sparse_;  // slot index -> dense position + 1; 0 when absent
  std::vector<Entity> entities_;
  std::vector<C> values_;
};

}  // namespace platform::app
