// The connect task: its body, its world commands and the start-up system that starts it.
#include "game/startup/startup.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "game/core/components.hpp"
#include "game/core/or_none.hpp"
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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The one deadline that the task's exchanges share.
class Deadline {
 public:
  explicit Deadline(milliseconds length) : length_(length), at_(Clock::now() + length) {}

  // Starts the exchange (start: ServerConfig -> Pending<T>) and waits for it until the deadline;
  // an exchange that has not ended by then, or that would start after it, fails like an unreachable
  // server. Its client time-outs end soon after the deadline, so its thread does not run on for long.
  template <class Start>
  auto exchange(const krclient::kr_http::ServerConfig& server, Start start) const -> decltype(start(server).wait()) {
    using Outcome = decltype(start(server).wait());
    const Clock::time_point now = Clock::now();
    if (now >= at_) return Outcome::failure(passed_text());
    krclient::kr_http::ServerConfig bounded = server;
    const milliseconds left = std::chrono::ceil<milliseconds>(at_ - now) + grace;
    bounded.connect_timeout = std::min(server.connect_timeout, left);
    bounded.total_timeout = std::min(server.total_timeout, left);
    // Decoding is part of the exchange: a reply decoded only after the deadline is as late as one
    // that arrived after it.
    if (auto outcome = start(bounded).wait_until(at_); outcome && Clock::now() <= at_) return std::move(*outcome);
    return Outcome::failure(passed_text());
  }

 private:
  // Lets the deadline, not the client's own time-out, end an exchange that runs up to it.
  static constexpr milliseconds grace{1000};

  std::string passed_text() const {
    return "no reply from the server within " + std::to_string(length_.count()) + " ms";
  }

  milliseconds length_;
  Clock::time_point at_;
};

}  // namespace

std::optional<ConnectCommands> connect_backend_task(const resources::KvStore& store,
                                                    const krclient::kr_http::ServerConfig& server,
                                                    milliseconds deadline_length) {
  const Deadline deadline(deadline_length);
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
    auto outcome = deadline.exchange(server, [&](const auto& c) { return v1::pipe_auth(*stored, c); });
    if (outcome.is_reply()) {
      credentials = stored;
      token = std::move(outcome.reply_value());
    } else if (outcome.is_server_error() &&
               std::holds_alternative<Err::Unauthorized>(outcome.server_error_value().kind)) {
      logger()->error("secret is incorrect, generating new one");
    } else {
      credentials = stored;
    }
  }

  if (!credentials) {
    std::optional<Secret> fresh =
        or_none::or_none(deadline.exchange(server, [](const auto& c) { return v1::pipe_new_user(c); }));
    if (!fresh) return std::nullopt;
    // Written before it is used, so an account the server made survives a failure further on.
    if (auto written = store.set(secret_key, *fresh); !written) {
      logger()->error("failed to store the new secret: {}", written.error().message);
    }
    token = or_none::or_none(deadline.exchange(server, [&](const auto& c) { return v1::pipe_auth(*fresh, c); }));
    credentials = std::move(fresh);
  }

  logger()->info("user id: {}", loggable(credentials->id));
  ConnectCommands queue;
  queue.push_back(InsertSecret{*credentials});

  std::optional<std::string> version =
      or_none::or_none(deadline.exchange(server, [](const auto& c) { return v1::pipe_version(c); }));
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
                                         const krclient::kr_http::ServerConfig& server, milliseconds deadline) {
  ConnectCommands queue = connect_backend_task(store, server, deadline).value_or(ConnectCommands{});
  queue.push_back(MarkBackendDone{});
  return queue;
}

void insert_secret(platform::app::World& world, Secret secret) {
  world.insert_resource(resources::Secret{std::move(secret)});
}

void insert_online(platform::app::World& world, resources::OnlineSession session) {
  world.insert_resource(resources::Online{std::move(session)});
  world.insert_resource(resources::OnlineStatus{resources::OnlineStatus::online});
}

void mark_outdated(platform::app::World& world) {
  world.insert_resource(resources::OnlineStatus{resources::OnlineStatus::outdated});
}

void mark_backend_done(platform::app::World& world) {
  if (auto* loading = world.get_resource<resources::Loading>()) loading->backend_done = true;
}

platform::app::CommandQueue to_command_queue(ConnectCommands commands) {
  platform::app::CommandQueue queue;
  for (ConnectCommand& command : commands) {
    std::visit(
        [&queue](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, InsertSecret>) {
            queue.push([secret = std::move(c.secret)](platform::app::World& w) mutable {
              insert_secret(w, std::move(secret));
            });
          } else if constexpr (std::is_same_v<T, InsertOnline>) {
            queue.push([session = std::move(c.session)](platform::app::World& w) mutable {
              insert_online(w, std::move(session));
            });
          } else if constexpr (std::is_same_v<T, MarkOutdated>) {
            queue.push([](platform::app::World& w) { mark_outdated(w); });
          } else {
            queue.push([](platform::app::World& w) { mark_backend_done(w); });
          }
        },
        command);
  }
  return queue;
}

void connect_backend(platform::app::World& world, platform::app::Commands& commands,
                     const krclient::kr_http::ServerConfig& server) {
  auto task = world.resource<platform::app::TaskPool>().spawn(
      [store = world.resource<resources::KvStore>(), server]() -> std::optional<platform::app::CommandQueue> {
        return to_command_queue(connect_backend_commands(store, server));
      });
  commands.spawn(components::Compute{std::move(task)});
}

}  // namespace kestrava::startup
