// The application build: the state, the resources with their first values, the events, the fixed step
// and the system registrations, in that order. Headless for now: no window, renderer or sound yet.
#pragma once

#include "krclient/kr_http.hpp"
#include "krlevels/built_in_levels.hpp"
#include "krlevels/level_set.hpp"
#include "platform/app/app.hpp"

namespace kestrava::main {

struct BuildOptions {
  // The levels of the level list, in their order.
  krlevels::LevelSet levels = krlevels::built_in_levels();
  // Where the connect task finds the game server.
  krclient::kr_http::ServerConfig server = krclient::kr_http::built_in_server();
};

// Opens the settings store on the calling thread; a store that cannot be opened stops the program.
platform::app::App build_app(BuildOptions options);

}  // namespace kestrava::main
