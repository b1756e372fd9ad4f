// A session token for the account's credentials: POST /api/v1/auth.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1 {

inline constexpr std::string_view pipe_auth_path = "/api/v1/auth";

inline kr_http::Pending<std::string> pipe_auth(const messages::Secret& secret, const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::post_json_request<std::string>(pipe_auth_path, secret, server);
}

}  // namespace krclient::client::v1
