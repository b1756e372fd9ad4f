// The HTTPS client under the request pipe: one exchange per call, run on a thread of its own, over
// libcurl with peer and host verification always on, https only, HTTP/1.1, no redirects, bounded
// time-outs and a bounded reply body.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace krclient::http {

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::string body;  // empty for a GET
  // Sent in this order; they replace the client's own headers of the same name.
  std::vector<Header> headers;
};

struct Response {
  bool ok = false;  // false for a final status of 400 or above
  long status = 0;
  std::string status_text;
  std::vector<Header> headers;  // of the final response, in wire order
  std::string body;
};

// What the client reports when the exchange itself failed (resolve, connect, TLS, send, receive,
// time-out, oversized reply).
struct Error {
  std::string text;
};

using FetchResult = std::variant<Response, Error>;

inline constexpr size_t max_reply_body = size_t{8} << 20;

struct Options {
  // PEM file of the trusted certificate authorities; empty: the system's trust store.
  std::string ca_file;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
};

// Runs the exchange on the calling thread.
FetchResult fetch_blocking(const Request& request, const Options& options);

// An exchange running on its own thread. Dropping it does not wait for the exchange, which runs on
// to its (bounded) end and is then discarded.
class PendingFetch {
 public:
  explicit PendingFetch(std::future<FetchResult> future) : future_(std::move(future)) {}

  // True once the result is there; never blocks.
  bool ready() const;
  // Waits until the result is there or `deadline` has come; true when it is there.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;
  // Waits for the result; call once.
  FetchResult take();

 private:
  std::future<FetchResult> future_;
};

// Starts the exchange on a new thread and returns at once.
PendingFetch fetch(Request request, Options options);

}  // namespace krclient::http
