// The player's rank entries, one per level, by player id: POST /api/v1/leaderboard/overview/ranks.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1::leaderboard::overview {

inline constexpr std::string_view pipe_ranks_path = "/api/v1/leaderboard/overview/ranks";

inline kr_http::Pending<std::vector<messages::LevelRank>> pipe_ranks(const std::string& user_id, const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::post_json_request<std::vector<messages::LevelRank>>(pipe_ranks_path, user_id, server);
}

}  // namespace krclient::client::v1::leaderboard::overview
