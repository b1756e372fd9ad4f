// The broad phase's proxies: one per enabled collider and one per region (entered as a box into the
// next larger layer), kept in a list whose free slots are reused last-freed first. The boxes live in
// a dense list of their own beside the records: the re-sorts read a box for every end they pass and
// nothing else of the proxy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quillet2d/bounding_volume/aabb.hpp"
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_region.hpp"
#include "tavorn2d/geometry/collider_handle.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

// Half the largest float: written into every coordinate of a proxy being deleted.
inline constexpr float DELETED_BOX_MARK = 1.7014117e38f;
inline constexpr uint32_t NO_FREE_SLOT = 0xFFFFFFFFu;

inline constexpr quillet2d::Aabb deleted_box() {
  return {{DELETED_BOX_MARK, DELETED_BOX_MARK}, {DELETED_BOX_MARK, DELETED_BOX_MARK}};
}

// What a proxy stands for: a collider, or a region it owns. The region is absent while the broad
// phase has taken it out to work on it.
class SapProxyData {
 public:
  static SapProxyData collider(ColliderHandle handle) { return SapProxyData(handle); }
  static SapProxyData region(SapRegion region) { return SapProxyData(std::optional<SapRegion>(std::move(region))); }

  bool is_collider() const { return std::holds_alternative<ColliderHandle>(value_); }
  bool is_region() const { return !is_collider(); }
  // Stop with "Invalid proxy type." on the other kind.
  ColliderHandle as_collider() const;
  // Also stops when the region is taken out. Inline: every region update goes through it.
  SapRegion& as_region() {
    auto* region = std::get_if<std::optional<SapRegion>>(&value_);
    if (region == nullptr || !region->has_value()) invalid_proxy_type();
    return **region;
  }
  const SapRegion& as_region() const {
    const auto* region = std::get_if<std::optional<SapRegion>>(&value_);
    if (region == nullptr || !region->has_value()) invalid_proxy_type();
    return **region;
  }
  SapRegion take_region();
  void put_region(SapRegion region);

  bool operator==(const SapProxyData&) const = default;

 private:
  [[noreturn]] static void invalid_proxy_type();

  explicit SapProxyData(std::variant<ColliderHandle, std::optional<SapRegion>> value) : value_(std::move(value)) {}

  std::variant<ColliderHandle, std::optional<SapRegion>> value_;
};

struct SapProxy {
  SapProxyData data;
  uint32_t next_free = NO_FREE_SLOT;
  uint8_t layer_id = 0;
  int8_t layer_depth = 0;

  bool operator==(const SapProxy&) const = default;
};

class SapProxies {
 public:
  // Takes the last freed slot, else appends; returns the slot.
  uint32_t insert(SapProxy proxy, const quillet2d::Aabb& box);
  // Threads the slot onto the free list; its content stays until the slot is reused.
  void remove(uint32_t index);

  std::size_t size() const { return count_; }
  // The boxes in index order, for loops that check the index against size() themselves.
  const quillet2d::Aabb* boxes() const { return boxes_.data(); }
  uint32_t free_head() const { return free_head_; }
  // Stop with "Index out of bounds." past the end. Inline: the axis re-sort calls these for every end
  // it passes.
  SapProxy& operator[](uint32_t index) {
    if (index >= count_) index_out_of_bounds();
    return entries_[index];
  }
  const SapProxy& operator[](uint32_t index) const {
    if (index >= count_) index_out_of_bounds();
    return entries_[index];
  }
  // The proxy's box; same bounds check.
  quillet2d::Aabb& aabb(uint32_t index) {
    if (index >= count_) index_out_of_bounds();
    return boxes_[index];
  }
  const quillet2d::Aabb& aabb(uint32_t index) const {
    if (index >= count_) index_out_of_bounds();
    return boxes_[index];
  }

  bool operator==(const SapProxies&) const = default;

 private:
  [[noreturn]] static void index_out_of_bounds();

  std::vector<SapProxy> entries_;
  // By index, each proxy's box.
  std::vector<quillet2d::Aabb> boxes_;
  // entries_.size(), kept alongside: a record's size is not a power of two, so the vector's own count
  // costs a multiply on every bounds check of the hot loops.
  uint32_t count_ = 0;
  uint32_t free_head_ = NO_FREE_SLOT;
};

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
