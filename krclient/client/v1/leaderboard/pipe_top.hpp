// A level's leaderboard entries, by level id: POST /api/v1/leaderboard/top.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1::leaderboard {

inline constexpr std::string_view pipe_top_path = "/api/v1/leaderboard/top";

inline kr_http::Pending<std::vector<messages::UserRank>> pipe_top(const std::string& level_id, const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::post_json_request<std::vector<messages::UserRank>>(pipe_top_path, level_id, server);
}

}  // namespace krclient::client::v1::leaderboard
