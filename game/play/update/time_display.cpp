// The displays that follow the run: the time counter, the finish-time text's rise and pulse, and the
// tutorial's hints.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/core/components.hpp"
#include "game/core/resources.hpp"
#include "game/core/tags.hpp"
#include "game/input/input.hpp"
#include "game/play/snapshot_store.hpp"
#include "game/play/update.hpp"
#include "platform/app/time.hpp"
#include "platform/app/transform.hpp"
#include "platform/gfx/components.hpp"

namespace kestrava::update {

using platform::app::Commands;
using platform::app::Entity;
using platform::app::World;

namespace {

struct Hint {
  const char* en;
  const char* ru;
};

// The index is the number tutorial_hint returns, so reordering or adding entries also means
// changing that function and the clamp in tutorial_hint_text.
constexpr Hint hints[7] = {
    {"Click first step at right panel to reset steps",
     "Нажмите первый шаг на правой панели, чтобы сбросить шаги."},
    {"You need finish level by controlling rocket.\n\nLeft/right mouse buttons toggle engines.\nNow enable left "
     "engine by clicking left button.",
     "Требуется завершить уровень управляя ракетой.\n\nЛевая/правая кнопки мыши переключают двигатели.\nТеперь "
     "включите левый двигатель, нажав левую кнопку."},
    {"Mouse wheel changes wait time.\n\nSet wait time to 15 by scrolling mouse wheel.\nIt is safe to touch ground "
     "with rocket tail.",
     "Колесо прокрутки мыши меняет время ожидания.\n\nУстановите время ожидания на 15, прокручивая колесо "
     "мыши.\nКасаться хвостом ракеты земли безопасно."},
    {"Clicking mouse wheel adds new step.\n\nClick mouse wheel in order to add new step.\nYou can delete step by "
     "clicking step at right panel.",
     "Нажатие колеса мыши добавляет новый шаг.\n\nНажмите колесо мыши, чтобы добавить новый шаг.\nВы можете "
     "удалить шаг, щелкнув шаг на правой панели."},
    {"Now enable both engines by clicking left and right mouse buttons",
     "Теперь включите оба двигателя, щелкнув левую и правую кнопки мыши."},
    {"Set wait time to 100.\nYou need to collect all crystals before you can finish level",
     "Установите время ожидания на 100.\nВам нужно собрать все кристаллы, прежде чем вы сможете закончить "
     "уровень."},
    {"Press Esc to exit to menu.\n\nPress Space to restart simulation.",
     "Нажмите Esc, чтобы выйти в меню.\n\nНажмите пробел, чтобы перезапустить симуляцию."},
};

// Key 1 must be off as well: a first step with both keys on does not count as done.
bool a_only(const gameplay_sim::Step& s) { return s.keys[0] && !s.keys[1]; }
bool both(const gameplay_sim::Step& s) { return s.keys[0] && s.keys[1]; }

}  // namespace

// Progress is read from the script alone, with nothing stored, so undoing an edit also takes the
// hint back. The usual path: key 0 off gives 1, on gives 2, duration 15 gives 3, a second step
// gives 4, both its keys give 5, its duration 100 gives 6.
int tutorial_hint(const gameplay_sim::Script& script) {
  if (script.step_count() == 1) {
    const gameplay_sim::Step first = *script.step(0);
    if (!a_only(first)) return 1;
    return first.duration == 15 ? 3 : 2;
  }
  if (script.step_count() == 2) {
    const gameplay_sim::Step first = *script.step(0);
    const gameplay_sim::Step second = *script.step(1);
    // With two steps, a first step that does not fit leads to hint 0, which asks for a reset; so
    // do no steps or more than two.
    if (!(a_only(first) && first.duration == 15)) return 0;
    if (!both(second)) return 4;
    return second.duration == 100 ? 6 : 5;
  }
  return 0;
}

const char* tutorial_hint_text(int hint, uint8_t language) {
  // Out-of-range numbers take the nearest entry: -1 the first, 9 the last. Language 0 is English
  // and any other value gives Russian.
  const Hint& h = hints[std::clamp(hint, 0, 6)];
  return language == 0 ? h.en : h.ru;
}

void update_time_counter(World& world) {
  const auto* snapshots = world.get_resource<resources::Snapshots>();
  if (!snapshots) return;
  auto counters = world.query<platform::gfx::UiText, platform::app::With<tags::TimeCounter>>();
  if (counters.size() != 1) return;
  auto& [text] = counters.front();
  if (text.sections.empty()) return;
  // simulation_step pushes one snapshot per tick while the rocket is alive, so the store's size
  // serves as the tick count: 250 snapshots show "2.50".
  text.sections[0].value = format_ticks(static_cast<uint32_t>(snapshots->size()));
}

void animate_finish_time_text(World& world, Commands& commands) {
  const float now = world.resource<platform::app::VirtualTime>().elapsed_secs();
  for (auto [e, anim, t] : world.query<Entity, const components::FinishTimeTextAnim, platform::app::Transform>()) {
    const float d = now - anim.start_time;
    if (std::clamp(d / 4.0f, 0.0f, 1.0f) == 1.0f) {
      commands.entity(e).despawn_recursive();
      continue;
    }
    const float b = std::max(0.0f, d / 0.8f);
    const float rise = b > 1.0f ? 0.0f : 1.0f - b;
    // Rises one unit, slowing towards the top: base_y at the start, base_y + 0.75 after 0.4
    // seconds, base_y + 1 from 0.8 seconds on.
    t.translation.y = anim.base_y + 1.0f - rise * rise;
    const float a = std::max(0.0f, d / 0.3f);
    const float pi = std::numbers::pi_v<float>;
    const float theta = a > 1.0f ? 3.0f * pi : 2.0f * pi * a + pi;
    // theta runs from pi to 3 pi over 0.3 seconds, so the scale swells once and returns: a base of
    // 0.021 reaches 0.0315 at 0.15 seconds and is back from 0.3 on, where theta is held.
    const float s = anim.base_scale + (1.5f * anim.base_scale - anim.base_scale) * (std::cos(theta) + 1.0f) / 2.0f;
    t.scale.x = s;
    t.scale.y = s;
  }
}

void update_tutorial_text(World& world) {
  const auto* tutorial = world.get_resource<resources::IsTutorial>();
  const auto* script = world.get_resource<input::PlayerScript>();
  if (!tutorial || !tutorial->value || !script) return;
  auto texts = world.query<platform::gfx::UiText, platform::app::With<tags::TutorialText>>();
  if (texts.size() != 1) return;
  auto& [text] = texts.front();
  if (text.sections.empty()) return;
  // Rewritten on each call, so a script edit or a language change shows at the next one.
  text.sections[0].value =
      tutorial_hint_text(tutorial_hint(script->script), world.resource<resources::Localization>().value);
}

}  // namespace kestrava::update
