// Start-up: the connect task, which settles the account, the session and the server's version once per
// program start and hands its results back as commands.
#pragma once

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "game/resources.hpp"
#include "krclient/kr_http.hpp"
#include "krclient/messages.hpp"

namespace kestrava::startup {

inline constexpr const char* log_target = "kestrava::startup";
// Compared byte for byte with the server's API version.
inline constexpr std::string_view client_version = "2.2408.0200";
inline constexpr std::string_view secret_key = "secret";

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

// The task body; runs its exchanges one after another on the calling thread. Nothing when the game
// stays offline.
std::optional<ConnectCommands> connect_backend_body(const resources::KvStore& store,
                                                    const krclient::kr_http::ServerConfig& server);

// The body's commands, or none, followed by MarkBackendDone: every outcome ends the wait for the back end.
ConnectCommands connect_backend_commands(const resources::KvStore& store,
                                         const krclient::kr_http::ServerConfig& server);

}  // namespace kestrava::startup
