// A new account's credentials: GET /api/v1/new-user.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1 {

// The GET starts at once on its own thread; the returned Pending decodes the reply as a Secret
// when polled or waited on.
inline constexpr std::string_view pipe_new_user_path = "/api/v1/new-user";

inline kr_http::Pending<messages::Secret> pipe_new_user(const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::get_request<messages::Secret>(pipe_new_user_path, server);
}

}  // namespace krclient::client::v1
