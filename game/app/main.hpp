// The application build: the state, the resources with their first values, the events, the window and
// the asset loader, the fixed step, the GUI settings and the system registrations, in that order.
// The built application runs in a window (platform::gfx::run_windowed) or, for tests, headless by
// calling update: without a window the GUI systems draw nothing and the rest runs the same.
#pragma once

#include <filesystem>
#include <optional>

#include "krclient/kr_http.hpp"
#include "krlevels/built_in_levels.hpp"
#include "krlevels/level_set.hpp"
#include "platform/app/app.hpp"
#include "platform/audio/audio.hpp"

namespace kestrava::main {

// The "assets" folder beside the program when there is one, else the source tree's.
std::filesystem::path default_assets_dir();

struct BuildOptions {
  // The levels of the level list, in their order.
  krlevels::LevelSet levels = krlevels::built_in_levels();
  // Where the connect task finds the game server.
  krclient::kr_http::ServerConfig server = krclient::kr_http::built_in_server();
  // Where the models, images, fonts and sounds are.
  std::filesystem::path assets_dir = default_assets_dir();
  // Where the sound goes: the default device, or, for tests that listen to the game, a loopback
  // that each frame mixes exactly its share of time into.
  std::optional<platform::audio::Loopback> audio_loopback = std::nullopt;
};

// Opens the settings store on the calling thread; a store that cannot be opened stops the program.
platform::app::App build_app(BuildOptions options);

}  // namespace kestrava::main
