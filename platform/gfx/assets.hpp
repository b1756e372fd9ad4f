// Asset handles and stores. A handle exists from the moment an asset is added or its load is
// requested; the value arrives later (or never, when the load fails). Handles are shared references:
// every copy keeps the asset alive. Everything here is touched on the main thread only; loads run on
// the asset server's pool and hand their results back through tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::gfx {

enum class LoadState : uint8_t { Loading, Loaded, Failed };

namespace detail {

inline uint64_t next_asset_id() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

template <typename T>
struct AssetSlot {
  uint64_t id = next_asset_id();
  LoadState state = LoadState::Loading;
  std::optional<T> value;
  std::string path;   // empty for assets made at run time
  std::string error;  // why a load failed
  // Bumped whenever the value is replaced, so GPU copies know to refresh.
  uint32_t version = 0;
};

}  // namespace detail

template <typename T>
class Handle {
 public:
  Handle() = default;

  bool valid() const { return slot_ != nullptr; }
  // Zero for an empty handle; otherwise unique for the program's run.
  uint64_t id() const { return slot_ ? slot_->id : 0; }
  LoadState state() const { return slot_ ? slot_->state : LoadState::Failed; }
  const std::string& path() const {
    static const std::string none;
    return slot_ ? slot_->path : none;
  }
  const std::string& error() const {
    static const std::string none;
    return slot_ ? slot_->error : none;
  }
  uint32_t version() const { return slot_ ? slot_->version : 0; }
  // The asset once loaded, else null.
  const T* get() const { return slot_ && slot_->value ? &*slot_->value : nullptr; }
  T* get_mut() {
    if (!slot_ || !slot_->value) return nullptr;
    ++slot_->version;
    return &*slot_->value;
  }

  bool operator==(const Handle& o) const { return slot_ == o.slot_; }

  static Handle loading(std::string path) {
    Handle h;
    h.slot_ = std::make_shared<detail::AssetSlot<T>>();
    h.slot_->path = std::move(path);
    return h;
  }
  static Handle from_value(T value) {
    Handle h;
    h.slot_ = std::make_shared<detail::AssetSlot<T>>();
    h.slot_->value = std::move(value);
    h.slot_->state = LoadState::Loaded;
    return h;
  }
  void finish(T value) {
    slot_->value = std::move(value);
    slot_->state = LoadState::Loaded;
    ++slot_->version;
  }
  void fail(std::string error) {
    slot_->state = LoadState::Failed;
    slot_->error = std::move(error);
  }

 private:
  std::shared_ptr<detail::AssetSlot<T>> slot_;
};

// The assets of one kind added at run time, so they stay alive for as long as the store holds them.
template <typename T>
struct Assets {
  std::vector<Handle<T>> items;

  Handle<T> add(T value) {
    items.push_back(Handle<T>::from_value(std::move(value)));
    return items.back();
  }
};

}  // namespace platform::gfx
