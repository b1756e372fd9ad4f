// The connect task's body.
#include "game/startup.hpp"

#include <string>
#include <utility>

#include "game/or_none.hpp"
#include "krclient/client/v1/pipe_auth.hpp"
#include "krclient/client/v1/pipe_new_user.hpp"
#include "krclient/client/v1/pipe_version.hpp"
#include "platform/log/log.hpp"

namespace kestrava::startup {

namespace {

using krclient::messages::Err;
using krclient::messages::Secret;
namespace v1 = krclient::client::v1;

auto logger() { return platform::log::get(log_target); }

// Texts from the server or the store reach the log with their control characters escaped.
std::string loggable(std::string_view text) { return krclient::messages::escape_text(text); }

}  // namespace

std::optional<ConnectCommands> connect_backend_body(const resources::KvStore& store,
                                                    const krclient::kr_http::ServerConfig& server) {
  std::optional<Secret> stored;
  {
    auto read = store.get<Secret>(secret_key);
    if (read) {
      stored = std::move(read).value();
    } else if (read.error().kind != kvstore::ErrorKind::Parse) {
      // The stored record may be fine but out of reach (locked, unreadable key): making a new account
      // now would replace it. Stay offline; the next start tries again.
      logger()->error("cannot read the stored secret, staying offline: {}", read.error().message);
      return std::nullopt;
    } else {
      // Unreadable for good (not ours, or damaged): as if none were stored.
      logger()->warn("stored secret is unreadable, generating new one");
    }
  }

  std::optional<Secret> credentials;
  std::optional<std::string> token;
  if (stored) {
    auto outcome = v1::pipe_auth(*stored, server).wait();
    if (outcome.is_reply()) {
      credentials = stored;
      token = std::move(outcome.reply_value());
    } else if (outcome.is_server_error() && std::holds_alternative<Err::Unauthorized>(outcome.server_error_value().kind)) {
      logger()->error("secret is incorrect, generating new one");
    } else {
      credentials = stored;
    }
  }

  if (!credentials) {
    std::optional<Secret> fresh = or_none::or_none(v1::pipe_new_user(server).wait());
    if (!fresh) return std::nullopt;
    // Written before it is used, so an account the server made survives a failure further on.
    if (auto written = store.set(secret_key, *fresh); !written) {
      logger()->error("failed to store the new secret: {}", written.error().message);
    }
    token = or_none::or_none(v1::pipe_auth(*fresh, server).wait());
    credentials = std::move(fresh);
  }

  logger()->info("user id: {}", loggable(credentials->id));
  ConnectCommands queue;
  queue.push_back(InsertSecret{*credentials});

  std::optional<std::string> version = or_none::or_none(v1::pipe_version(server).wait());
  if (!version) return std::nullopt;
  logger()->info("client version {}, api version {}", client_version, loggable(*version));

  if (*version != client_version) {
    logger()->warn("outdated client, update requred");
    queue.push_back(MarkOutdated{});
    return queue;
  }
  if (!token) return std::nullopt;
  queue.push_back(InsertOnline{resources::OnlineSession{credentials->id, credentials->password, std::move(*version),
                                                        std::move(*token)}});
  return queue;
}

ConnectCommands connect_backend_commands(const resources::KvStore& store,
                                         const krclient::kr_http::ServerConfig& server) {
  ConnectCommands queue = connect_backend_body(store, server).value_or(ConnectCommands{});
  queue.push_back(MarkBackendDone{});
  return queue;
}

}  // namespace kestrava::startup
