// Start-up and the loading phase: the camera, the version line, the model file's load, the stored
// language and bindings, the connect task (which settles the account, the session and the server's
// version once per program start and hands its results back as commands), the wait for the assets
// and the back end, and the clean-up when loading ends.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "game/core/resources.hpp"
#include "krclient/kr_http.hpp"
#include "krclient/messages.hpp"
#include "platform/app/command_queue.hpp"
#include "platform/app/commands.hpp"
#include "platform/app/world.hpp"

namespace kestrava::startup {

inline constexpr const char* log_target = "kestrava::startup";
// Compared byte for byte with the server's API version.
inline constexpr std::string_view client_version = "2.2408.0200";
inline constexpr std::string_view secret_key = "secret";
// How long the connect task may take in all, counted from its start. Its exchanges share it; past it
// the game goes on offline, as when the server is down, and an answer that comes later is dropped.
inline constexpr std::chrono::milliseconds connect_deadline{10'000};

// The connect task's commands, each owning its payload.
struct InsertSecret {
  krclient::messages::Secret secret;
};
struct InsertOnline {
  resources::OnlineSession session;
};
struct MarkOutdated {};
struct MarkBackendDone {};

using ConnectCommand = std::variant<InsertSecret, InsertOnline, MarkOutdated, MarkBackendDone>;
using ConnectCommands = std::vector<ConnectCommand>;

// The connect task's body; runs its exchanges one after another on the calling thread, all of them
// within `deadline`. Nothing when the game stays offline.
std::optional<ConnectCommands> connect_backend_task(const resources::KvStore& store,
                                                    const krclient::kr_http::ServerConfig& server,
                                                    std::chrono::milliseconds deadline = connect_deadline);

// The task's commands, or none, followed by MarkBackendDone: every outcome ends the wait for the back end.
ConnectCommands connect_backend_commands(const resources::KvStore& store,
                                         const krclient::kr_http::ServerConfig& server,
                                         std::chrono::milliseconds deadline = connect_deadline);

// The commands' effects on the world.
void insert_secret(platform::app::World& world, krclient::messages::Secret secret);
// The session, then the connection state "online".
void insert_online(platform::app::World& world, resources::OnlineSession session);
void mark_outdated(platform::app::World& world);
// Sets the back-end-done flag of Loading; nothing once loading is over and Loading is gone.
void mark_backend_done(platform::app::World& world);

// The commands as a world command queue, in order.
platform::app::CommandQueue to_command_queue(ConnectCommands commands);

// Start-up system: starts the connect task on the task pool with a copy of the store handle, wrapped so
// that its queue always ends with mark_backend_done, and keeps it in a new Compute entity. Never waits.
void connect_backend(platform::app::World& world, platform::app::Commands& commands,
                     const krclient::kr_http::ServerConfig& server);

inline constexpr std::string_view lang_key = "lang";
inline constexpr std::string_view input_key = "input";

// The play view: the smallest area with the aspect ratio of the window's free part (left of the script
// panel during play) that holds all of 36 x 20 world units, so the whole level is always in sight.
inline constexpr float view_width = 36.0f;
inline constexpr float view_height = 20.0f;

// Start-up system: spawns the two-dimensional camera, its area fitted to the window on every frame.
void setup_camera(platform::app::World& world, platform::app::Commands& commands);

// Start-up system: logs the version, starts loading the model file, applies the stored language and
// the stored bindings (a list that does not bind every action, or that the validator refuses, is set
// aside with one warning; the defaults stay).
void setup(platform::app::World& world, platform::app::Commands& commands);

// Loading phase: builds the registry in the first frame the model file is available, then sets
// assets_ready. A model file that failed to load keeps the game here (its error stays on screen).
void wait_gltf_load(platform::app::World& world, platform::app::Commands& commands);

// Loading phase: asks for the main menu once the assets and the back end are both ready.
void wait_load(platform::app::World& world);

// Exit of the loading phase: removes AssetWait and Loading.
void after_load_cleanup(platform::app::World& world, platform::app::Commands& commands);

}  // namespace kestrava::startup
