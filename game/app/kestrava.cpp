// The game program: builds the application and runs it in its window.
#include <cstdlib>
#include <utility>

#include "game/app/main.hpp"
#include "platform/gfx/window.hpp"
#include "platform/log/log.hpp"

namespace {

// Tests point the game at their loopback server with these; peer and host verification stay on.
krclient::kr_http::ServerConfig server_config() {
  krclient::kr_http::ServerConfig server = krclient::kr_http::built_in_server();
  const char* url = std::getenv("KESTRAVA_SERVER_URL");
  const char* ca = std::getenv("KESTRAVA_SERVER_CA_FILE");
  if (url && *url) {
    server.base_url = url;
    server.ca_file = ca ? ca : "";
    platform::log::get("kestrava::main")->info("game server from the environment");
  }
  return server;
}

}  // namespace

int main() {
  kestrava::main::BuildOptions options;
  options.server = server_config();
  platform::app::App app = kestrava::main::build_app(std::move(options));
  const int code = platform::gfx::run_windowed(app);
  platform::log::get("kestrava::main")->info("exit");
  return code;
}
