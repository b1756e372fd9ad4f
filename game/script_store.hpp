// The saved script of the level being played: the delayed write of the edited script under
// "level." + level id + ".script", due a few seconds after the first edit of a series and done at the
// latest when the resource goes (leaving play, or the next level's store replacing it).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "game/resources.hpp"

namespace kestrava::resources {

struct DelayedScriptStore {
  std::string level_id;
  KvStore kv_store;
  std::optional<std::string> pending;
  bool armed = false;
  float due_at = 0.0f;  // game-clock seconds; meaningless while not armed

  DelayedScriptStore(std::string level, KvStore store) : level_id(std::move(level)), kv_store(std::move(store)) {}
  // A moved-from store must not write on its way out, so the move takes the pending text along.
  DelayedScriptStore(DelayedScriptStore&& o) noexcept
      : level_id(std::move(o.level_id)),
        kv_store(std::move(o.kv_store)),
        pending(std::exchange(o.pending, std::nullopt)),
        armed(std::exchange(o.armed, false)),
        due_at(o.due_at) {}
  DelayedScriptStore& operator=(DelayedScriptStore&& o) noexcept {
    if (this != &o) {
      store();
      level_id = std::move(o.level_id);
      kv_store = std::move(o.kv_store);
      pending = std::exchange(o.pending, std::nullopt);
      armed = std::exchange(o.armed, false);
      due_at = o.due_at;
    }
    return *this;
  }
  DelayedScriptStore(const DelayedScriptStore&) = delete;
  DelayedScriptStore& operator=(const DelayedScriptStore&) = delete;
  ~DelayedScriptStore() { store(); }

  std::string key() const { return "level." + level_id + ".script"; }

  // Writes the pending text, if any, and returns to idle. A failed write keeps the text and the
  // schedule so a later call tries again; the game goes on either way (the store logs the failure).
  void store() {
    if (!pending) return;
    if (kv_store.set(key(), *pending)) {
      armed = false;
      pending.reset();
    }
  }
};

}  // namespace kestrava::resources
