// The server's API version: GET /api/v1/version.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1 {

// Starts a GET without a body; the Pending it returns later gives the version string, a server
// error or a failure text.
inline constexpr std::string_view pipe_version_path = "/api/v1/version";

inline kr_http::Pending<std::string> pipe_version(const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::get_request<std::string>(pipe_version_path, server);
}

}  // namespace krclient::client::v1
