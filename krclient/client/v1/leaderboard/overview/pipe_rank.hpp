// The player's rank on a level with the entries around it, if any: POST /api/v1/leaderboard/overview/rank.
#pragma once

#include <string_view>

#include "krclient/kr_http.hpp"

namespace krclient::client::v1::leaderboard::overview {

inline constexpr std::string_view pipe_rank_path = "/api/v1/leaderboard/overview/rank";

inline kr_http::Pending<std::optional<messages::UserRankOverview>> pipe_rank(const messages::RankArgs& args, const kr_http::ServerConfig& server = kr_http::built_in_server()) {
  return kr_http::post_json_request<std::optional<messages::UserRankOverview>>(pipe_rank_path, args, server);
}

}  // namespace krclient::client::v1::leaderboard::overview
