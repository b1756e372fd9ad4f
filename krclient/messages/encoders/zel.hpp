// From decoded message values to the typed server messages. The input was decoded against the same
// schema, so a value of another shape is a programming error and stops the program with
// "unexpected value type".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gameplay_sim/messages/encoders/zel.hpp"
#include "krclient/messages.hpp"

namespace krclient::messages::encoders::zel {

// The readers every message family shares.
using gameplay_sim::messages::zel::decode_list;
using gameplay_sim::messages::zel::decode_option;
using gameplay_sim::messages::zel::decode_str;

Secret decode_secret(const MessageValue& value);
SolutionSubmitResult decode_solution_submit_result(const MessageValue& value);
Rank decode_rank(const MessageValue& value);
UserRank decode_user_rank(const MessageValue& value);
LevelRank decode_level_rank(const MessageValue& value);
UserRankOverview decode_user_rank_overview(const MessageValue& value);
Err decode_err(const MessageValue& value);

// One per reply type: std::string, Secret, std::optional<SolutionSubmitResult>,
// std::vector<UserRank>, std::optional<UserRankOverview> and std::vector<LevelRank>.
template <class T>
Result<T> decode_result(const MessageValue& value);

template <>
Result<std::string> decode_result<std::string>(const MessageValue& value);
template <>
Result<Secret> decode_result<Secret>(const MessageValue& value);
template <>
Result<std::optional<SolutionSubmitResult>> decode_result<std::optional<SolutionSubmitResult>>(const MessageValue& value);
template <>
Result<std::vector<UserRank>> decode_result<std::vector<UserRank>>(const MessageValue& value);
template <>
Result<std::optional<UserRankOverview>> decode_result<std::optional<UserRankOverview>>(const MessageValue& value);
template <>
Result<std::vector<LevelRank>> decode_result<std::vector<LevelRank>>(const MessageValue& value);

}  // namespace krclient::messages::encoders::zel
