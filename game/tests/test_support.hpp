// Shared test fixtures: a private per-user data folder and a client pointed at the loopback server.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "krclient/kr_http.hpp"
#include "tools/test_server/test_server.hpp"

namespace kestrava::test_support {

// Points the per-user data folder at a fresh temporary folder for the fixture's lifetime.
class DataHome {
 public:
  DataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kr-game-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    if (const char* h = getenv("XDG_DATA_HOME")) old_ = h;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~DataHome() {
    if (old_) {
      setenv("XDG_DATA_HOME", old_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_;
};

// Roomy time-outs for a loaded machine running the sanitizers.
inline krclient::kr_http::ServerConfig config_for(const kr_test_server::TestServer& server) {
  return {server.base_url(), server.ca_file(), std::chrono::milliseconds(5000), std::chrono::milliseconds(10'000)};
}

}  // namespace kestrava::test_support
