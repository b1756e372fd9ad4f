// Parent and child links. The world keeps both sides in step (World::add_child, remove_parent,
// despawn); code outside it reads them and does not insert them itself.
#pragma once

#include <vector>

#include "platform/app/entity.hpp"

namespace platform::app {

struct Parent {
  Entity entity;
};

// In the order the children were added.
struct Children {
  std::vector<Entity> entities;
};

}  // namespace platform::app
