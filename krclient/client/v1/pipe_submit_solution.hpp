// A finished run sent with the session token; the reply is the feedback, if any: POST /api/v1/submit-solution.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1 {

inline constexpr std::string_view pipe_submit_solution_path = "/api/v1/submit-solution";

inline kr_http::Pending<std::optional<messages::SolutionSubmitResult>> pipe_submit_solution(const messages::Authed<messages::Solution>& request, const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::post_json_request<std::optional<messages::SolutionSubmitResult>>(pipe_submit_solution_path, request, server);
}

}  // namespace krclient::client::v1
