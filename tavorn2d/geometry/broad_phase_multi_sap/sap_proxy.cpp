// Proxy kinds and the free-list-backed proxy list.
#include "tavorn2d/geometry/broad_phase_multi_sap/sap_proxy.hpp"

#include "platform/fatal.hpp"

namespace tavorn2d::geometry::broad_phase_multi_sap {

namespace {
constexpr const char* kInvalidProxyType = "Invalid proxy type.";
}

ColliderHandle SapProxyData::as_collider() const {
  const auto* handle = std::get_if<ColliderHandle>(&value_);
  if (handle == nullptr) platform::fatal(kInvalidProxyType);
  return *handle;
}

void SapProxyData::invalid_proxy_type() { platform::fatal(kInvalidProxyType); }

// The optional is emptied but the variant keeps its kind, so is_region() still answers true while
// as_region() stops the program until put_region() brings the region back.
SapRegion SapProxyData::take_region() {
  SapRegion region = std::move(as_region());
  std::get<std::optional<SapRegion>>(value_).reset();
  return region;
}

void SapProxyData::put_region(SapRegion region) {
  auto* slot = std::get_if<std::optional<SapRegion>>(&value_);
  if (slot == nullptr) platform::fatal(kInvalidProxyType);
  *slot = std::move(region);
}

uint32_t SapProxies::insert(SapProxy proxy, const quillet2d::Aabb& box) {
  if (free_head_ != NO_FREE_SLOT) {
    const uint32_t index = free_head_;
    SapProxy& slot = (*this)[index];
    // Read the link before the assignment below overwrites it with the new proxy's own next_free.
    // After remove(3) and remove(7) the head is 7 and slot 7 links to 3, so this insert returns 7
    // and leaves 3 as the head.
    free_head_ = slot.next_free;
    slot = std::move(proxy);
    boxes_[index] = box;
    return index;
  }
  // Proxy indices share 32 bits with the end flag of an axis end, and the all-ones value is the
  // sentinels'.
  if (entries_.size() >= 0x7FFFFFFFu) platform::fatal("internal error: too many broad-phase proxies");
  entries_.push_back(std::move(proxy));
  boxes_.push_back(box);
  return count_++;
}

// A slot may be removed only once per insert: removing the current head again would link it to
// itself.
void SapProxies::remove(uint32_t index) {
  SapProxy& slot = (*this)[index];
  slot.next_free = free_head_;
  free_head_ = index;
}

void SapProxies::index_out_of_bounds() { platform::fatal("Index out of bounds."); }

}  // namespace tavorn2d::geometry::broad_phase_multi_sap
