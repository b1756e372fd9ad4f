// The request pipe: the only road between the game and its server. It turns an endpoint path (and,
// for a POST, a typed request) into one HTTPS exchange and the reply into an outcome: the endpoint's
// typed reply, the server's error, or a failure text. It keeps no state between calls, never
// repeats a request and writes no log line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "krclient/http/fetch.hpp"
#include "krclient/messages.hpp"
#include "krclient/messages/encoders/json.hpp"

namespace krclient::kr_http {

inline constexpr std::string_view not_ok_text = "krapi response is not ok";
inline constexpr std::string_view decode_failed_text = "failed to decode krapi response";

// Where the server is and how long an exchange may take. The game always uses built_in_server();
// tests point the pipe at the loopback server with their own copy.
struct ServerConfig {
  std::string base_url;  // an https origin without a trailing slash
  std::string ca_file;   // empty: the system's trust store
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
};

// The build-time setting.
ServerConfig built_in_server();

struct Failure {
  std::string text;
  bool operator==(const Failure&) const = default;
};

// Exactly one of: the reply, the server's error, a failure text.
template <class T>
struct Outcome {
  std::variant<T, messages::Err, Failure> value;

  static Outcome reply(T v) { return Outcome{std::variant<T, messages::Err, Failure>(std::in_place_index<0>, std::move(v))}; }
  static Outcome server_error(messages::Err e) {
    return Outcome{std::variant<T, messages::Err, Failure>(std::in_place_index<1>, std::move(e))};
  }
  static Outcome failure(std::string text) {
    return Outcome{std::variant<T, messages::Err, Failure>(std::in_place_index<2>, Failure{std::move(text)})};
  }

  bool is_reply() const { return value.index() == 0; }
  bool is_server_error() const { return value.index() == 1; }
  bool is_failure() const { return value.index() == 2; }
  const T& reply_value() const { return std::get<0>(value); }
  T& reply_value() { return std::get<0>(value); }
  const messages::Err& server_error_value() const { return std::get<1>(value); }
  const std::string& failure_text() const { return std::get<2>(value).text; }
  bool operator==(const Outcome&) const = default;
};

// The failure of a final status below 200 or from 300 to 399, which names the status (a redirect's
// body is no answer of the endpoint, even when it decodes).
std::string not_success_text(long status);

// Steps after the exchange: a client error as it is, a status of 400 or above as "not ok", any other
// status outside 2xx as "not ok" with its code, and the body of a 2xx decoded as result<T, err>.
template <class T>
Outcome<T> decode_response(http::FetchResult result) {
  if (auto* error = std::get_if<http::Error>(&result)) return Outcome<T>::failure(std::move(error->text));
  const auto& response = std::get<http::Response>(result);
  if (!response.ok) return Outcome<T>::failure(std::string(not_ok_text));
  if (response.status < 200 || response.status > 299) return Outcome<T>::failure(not_success_text(response.status));
  auto decoded = messages::encoders::json::decode_reply<T>(response.body);
  if (!decoded) return Outcome<T>::failure(std::string(decode_failed_text));
  if (decoded->is_ok()) return Outcome<T>::reply(std::get<0>(std::move(decoded->value)));
  return Outcome<T>::server_error(std::get<1>(std::move(decoded->value)));
}

// A pipe call in flight. The exchange runs on its own thread; the awaiting task polls or waits.
template <class T>
class Pending {
 public:
  explicit Pending(http::PendingFetch fetch) : fetch_(std::move(fetch)) {}

  // The outcome once the exchange has ended, without blocking; it is handed out once.
  std::optional<Outcome<T>> poll() {
    if (!fetch_.ready()) return std::nullopt;
    return decode_response<T>(fetch_.take());
  }

  // Waits for the exchange's end; call once.
  Outcome<T> wait() { return decode_response<T>(fetch_.take()); }

  // Waits for the exchange's end until `deadline`; nothing when it has not ended by then (the
  // exchange runs on, and a later answer is never looked at). Call once.
  std::optional<Outcome<T>> wait_until(std::chrono::steady_clock::time_point deadline) {
    if (!fetch_.wait_until(deadline)) return std::nullopt;
    return decode_response<T>(fetch_.take());
  }

 private:
  http::PendingFetch fetch_;
};

http::Options client_options(const ServerConfig& server);

// Sends the request and decodes the reply as result<T, err>.
template <class T>
Pending<T> fetch_decode(http::Request request, const ServerConfig& server) {
  return Pending<T>(http::fetch(std::move(request), client_options(server)));
}

http::Request get_request_of(std::string_view path, const ServerConfig& server);
http::Request post_request_of(std::string_view path, const messages::MessageValue& body, const ServerConfig& server);

template <class T>
Pending<T> get_request(std::string_view path, const ServerConfig& server = built_in_server()) {
  return fetch_decode<T>(get_request_of(path, server), server);
}

template <class T, class Req>
Pending<T> post_json_request(std::string_view path, const Req& request, const ServerConfig& server = built_in_server()) {
  return fetch_decode<T>(post_request_of(path, messages::to_message_value(request), server), server);
}

}  // namespace krclient::kr_http
