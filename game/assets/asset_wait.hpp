// The model file's load handle, held while the game waits for it in the loading phase.
#pragma once

#include "platform/gfx/assets.hpp"
#include "platform/gfx/gltf.hpp"

namespace kestrava::asset_wait {

struct AssetWait {
  platform::gfx::Handle<platform::gfx::GltfDocument> model;
};

}  // namespace kestrava::asset_wait
