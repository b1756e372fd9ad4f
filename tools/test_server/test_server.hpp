// A loopback HTTPS game server for tests: the eight endpoints over in-memory accounts, sessions,
// solutions and leaderboards, with faults scripted per path (status, body, delay, dropped
// connection). It listens on 127.0.0.1 at a free port with a certificate made for the run; clients
// trust it through ca_file().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/test_server/test_pki.hpp"

namespace httplib {
class SSLServer;
}

namespace kr_test_server {

// What a path answers instead of its normal reply. With a status or a body set, the reply is that
// status (200 when unset) and that body (empty when unset) and the request changes nothing.
struct Fault {
  std::optional<int> status;
  std::optional<std::string> body;
  // Waited before answering; cut short when the server stops.
  std::chrono::milliseconds delay{0};
  // Sends the reply head and then closes the connection in the middle of the announced body.
  bool drop = false;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  // As the server library hands them over: sorted by name, not in wire order.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Options {
  std::string api_version = "2.2408.0200";
  // Where the certificate is valid; anything but 127.0.0.1 makes host verification fail.
  std::string subject_alt_name = "IP:127.0.0.1";
};

class TestServer {
 public:
  // Starts listening; throws std::runtime_error when it cannot.
  explicit TestServer(Options options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;
  // PEM file of the certificate authority that signed the server's certificate.
  const std::string& ca_file() const { return ca_file_; }

  void set_fault(const std::string& path, Fault fault);
  void clear_faults();
  std::vector<RecordedRequest> requests() const;

 private:
  struct Entry {
    std::string user;
    int64_t tick_count = 0;
    std::string solution;
    uint64_t order = 0;  // earlier submissions rank first among equal times
  };
  struct StoredSolution {
    std::string level;
    std::string user;
    std::string norm_script;
    int64_t tick_count = 0;
  };

  void install_routes();
  std::vector<Entry> leaderboard(const std::string& level) const;  // ranked, best first
  std::string random_hex(size_t bytes) const;

  Options options_;
  TempDir dir_;
  std::string ca_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  std::atomic<bool> listen_ended_{false};
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Fault> faults_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::string> accounts_;  // id -> password
  std::map<std::string, std::string> sessions_;  // token -> id
  std::map<std::string, StoredSolution> solutions_;
  std::map<std::string, std::map<std::string, Entry>> best_;  // level -> user -> best entry
  uint64_t counter_ = 0;
};

}  // namespace kr_test_server
