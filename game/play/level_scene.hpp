// Pieces of the level scene shared by its builders and the per-frame systems.
#pragma once

#include <cmath>

#include "game/assets/registry.hpp"
#include "platform/app/world.hpp"

namespace kestrava::level_scene {

// The registry, or an empty one (every handle blank) when the assets are not loaded, as in headless runs.
const registry::Registry& registry_of(const platform::app::World& world);

// The box platform's outline: a rectangle with its corners cut at 45 degrees by 0.04, fanned from its
// first vertex, texture coordinates from positions.
platform::gfx::Mesh chamfered_box_mesh(float hx, float hy);

inline constexpr const char* tutorial_start_en =
    "You need finish level by controlling rocket.\n\nLeft/right mouse buttons toggle engines.\nNow enable left "
    "engine by clicking left button.";
inline constexpr const char* tutorial_start_ru =
    "Требуется завершить уровень управляя ракетой.\n\nЛевая/правая кнопки мыши переключают двигатели.\nТеперь "
    "включите левый двигатель, нажав левую кнопку.";

}  // namespace kestrava::level_scene
