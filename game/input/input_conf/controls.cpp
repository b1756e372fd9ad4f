// Labels of the key-binding table and its conversions to and from a binding list.
#include "game/input/input_conf/controls.hpp"

#include <utility>

namespace kestrava::input_conf {

namespace {

// Indexed by the action's number.
constexpr std::array<Label, input_conf::action_count> labels = {{
    {"Remove step", "Удалить шаг"},
    {"Add step", "Добавить шаг"},
    {"Toggle engine A", "Переключить двигатель A"},
    {"Toggle engine B", "Переключить двигатель B"},
    {"Replay", "Повтор"},
    {"Slow motion", "Замедление"},
    {"Increase step time", "Увеличить время шага"},
    {"Decrease step time", "Уменьшить время шага"},
    {"Increase step time, if hold", "Увеличивать время шага, если удерживать"},
    {"Decrease step time, if hold", "Уменьшать время шага, если удерживать"},
    {"Hide UI", "Скрыть интерфейс"},
}};

}  // namespace

// The index is not checked, so the action's number must be below action_count. The views point at
// string literals and stay valid for the whole run.
Label action_label(InputAction action) { return labels[static_cast<size_t>(action)]; }

Controls controls_from_bindings(const std::vector<ActionConf>& bindings) {
  Controls controls;
  for (size_t i = 0; i < display_order.size(); ++i) {
    Control& row = controls.rows[i];
    row.action = display_order[i];
    row.name = action_label(row.action);
    // The whole list is scanned again for each row, so list order decides the cell. With ToggleA
    // on KeyA, then Replay on KeyB, then ToggleA on KeyC, the ToggleA row gets KeyA as main and
    // KeyC as alternative.
    for (const ActionConf& binding : bindings) {
      if (binding.action != row.action) continue;
      if (!row.comb) {
        row.comb = binding.comb;
      } else if (!row.alt_comb) {
        row.alt_comb = binding.comb;
        // Both cells are full, so no later entry can change this row.
        break;
      }
    }
  }
  return controls;
}

// Takes the table by value so the combinations can be moved out of it; a caller that still needs
// its table passes a copy.
std::vector<ActionConf> bindings_from_controls(Controls controls) {
  std::vector<ActionConf> bindings;
  for (Control& row : controls.rows) {
    if (row.comb) bindings.push_back(ActionConf{row.action, std::move(*row.comb)});
    if (row.alt_comb) bindings.push_back(ActionConf{row.action, std::move(*row.alt_comb)});
  }
  return bindings;
}

}  // namespace kestrava::input_conf
