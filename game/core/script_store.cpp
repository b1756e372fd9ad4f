// The delayed write of a level's script, and the level lookup.
#include <utility>

#include "game/core/resources.hpp"
#include "platform/log/log.hpp"

namespace kestrava::resources {

// Looks levels up by id and holds at most one unsaved script, which store() writes under the
// level's key. schedule only records the text and due time, replacing any earlier pending text;
// move assignment and destruction call store() themselves.
const gameplay_sim::Level* Levels::get(std::string_view id) const {
  auto it = by_id.find(std::string(id));
  return it == by_id.end() ? nullptr : &it->second;
}

DelayedScriptStore::DelayedScriptStore(DelayedScriptStore&& other) noexcept
    : level_id(std::move(other.level_id)),
      kv_store(std::move(other.kv_store)),
      pending(std::move(other.pending)),
      armed(other.armed),
      due_at(other.due_at),
      live_(other.live_) {
  // A moved-from optional still counts as holding a value, so it is reset by hand; clearing live_
  // stops the source's destructor from writing.
  other.pending.reset();
  other.armed = false;
  other.live_ = false;
}

DelayedScriptStore& DelayedScriptStore::operator=(DelayedScriptStore&& other) noexcept {
  if (this == &other) return *this;
  // Must come before level_id and pending are overwritten, or the old level's unsaved script would
  // be lost.
  if (live_) store();
  level_id = std::move(other.level_id);
  kv_store = std::move(other.kv_store);
  pending = std::move(other.pending);
  armed = other.armed;
  due_at = other.due_at;
  live_ = other.live_;
  other.pending.reset();
  other.armed = false;
  other.live_ = false;
  return *this;
}

DelayedScriptStore::~DelayedScriptStore() {
  if (live_) store();
}

std::string DelayedScriptStore::key_for(std::string_view level_id) {
  return "level." + std::string(level_id) + ".script";
}

void DelayedScriptStore::schedule(std::string text, float due) {
  pending = std::move(text);
  armed = true;
  due_at = due;
}

bool DelayedScriptStore::store(std::optional<float> now) {
  if (!pending) return true;
  const auto written = kv_store.set(key_for(level_id), *pending);
  if (written) {
    armed = false;
    pending.reset();
    return true;
  }
  platform::log::get("kestrava::resources")
      ->warn("failed to store the script of level {}: {}", level_id, written.error().message);
  // With now = 12 the retry falls due at 17; without it, as from the destructor, the schedule is
  // left unchanged.
  if (now) {
    armed = true;
    due_at = *now + retry_seconds;
  }
  return false;
}

}  // namespace kestrava::resources
