// Reduces a pipe outcome to the reply, or to nothing with one ERROR line (target
// "kestrava::or_none") for a failure or a server error. The background tasks pass every outcome
// through it; the game reaches it as kestrava::or_none.
#pragma once

#include <optional>
#include <string>

#include "krclient/kr_http.hpp"
#include "krclient/messages.hpp"

namespace krclient::or_none {

inline constexpr const char* log_target = "kestrava::or_none";

// The two log lines; texts from the network have their control characters escaped.
void log_failure(const std::string& text);
void log_server_error(const messages::Err& err);

template <class T>
std::optional<T> or_none(kr_http::Outcome<T> outcome) {
  if (outcome.is_reply()) return std::move(outcome.reply_value());
  if (outcome.is_failure()) {
    log_failure(outcome.failure_text());
  } else {
    log_server_error(outcome.server_error_value());
  }
  return std::nullopt;
}

}  // namespace krclient::or_none
