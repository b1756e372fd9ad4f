// A stored solution's script in the normalized form, by solution id: POST /api/v1/script.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1 {

inline constexpr std::string_view pipe_script_path = "/api/v1/script";

inline kr_http::Pending<std::string> pipe_script(const std::string& solution_id, const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::post_json_request<std::string>(pipe_script_path, solution_id, server);
}

}  // namespace krclient::client::v1
