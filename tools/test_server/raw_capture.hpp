// A one-exchange TLS listener on 127.0.0.1 that keeps the request exactly as it came off the wire
// (the server library sorts headers, so header order can only be checked here) and answers with a
// fixed reply.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tools/test_server/test_pki.hpp"

namespace kr_test_server {

class RawCapture {
 public:
  // Starts listening; throws std::runtime_error when it cannot.
  explicit RawCapture(std::string reply_body = R"({"_t":"ok","value":"x"})");
  ~RawCapture();
  RawCapture(const RawCapture&) = delete;
  RawCapture& operator=(const RawCapture&) = delete;

  std::string base_url() const;
  const std::string& ca_file() const { return ca_file_; }

  // The request head and body as received; nothing when no request arrived in time.
  std::optional<std::string> wait_request();

 private:
  void serve();

  TempDir dir_;
  std::string ca_file_;
  std::string cert_file_;
  std::string key_file_;
  std::string reply_body_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::optional<std::string> captured_;
};

}  // namespace kr_test_server
