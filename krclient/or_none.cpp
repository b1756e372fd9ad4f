// Log lines of failed requests.
#include "krclient/or_none.hpp"

#include "platform/log/log.hpp"

namespace krclient::or_none {

// Writes the error line of a failed request; failure texts are escaped here, server errors are
// rendered by messages::debug_string.
void log_failure(const std::string& text) {
  platform::log::get(log_target)->error("request failed: {}", messages::escape_text(text));
}

void log_server_error(const messages::Err& err) {
  platform::log::get(log_target)->error("request error: {}", messages::debug_string(err));
}

}  // namespace krclient::or_none
