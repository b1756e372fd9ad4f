// Readers of the level message family: from decoded message values to the level's message form.
// They read properties by exact name in schema order and trust their input; a value that does not
// match stops the program with "unexpected value type".
#pragma once

#include <optional>
#include <vector>

#include "gameplay_sim/level.hpp"
#include "gameplay_sim/messages/encoders/zel.hpp"

namespace gameplay_sim::level::messages::zel {

using gameplay_sim::messages::DecodeContext;
using gameplay_sim::messages::MessageValue;
using Record = gameplay_sim::messages::MessageValue::Record;

// The readers every family shares.
using gameplay_sim::messages::zel::decode_int;
using gameplay_sim::messages::zel::decode_list;
using gameplay_sim::messages::zel::decode_str;

F1Msg decode_f1(const Record& record);
A1Msg decode_a1(const Record& record);
Vector2dMsg decode_vector_2d(const Record& record);
Iso2dMsg decode_iso_2d(const Record& record);
BoxSizeMsg decode_box_size(const Record& record);
BoxPlatformMsg decode_box_platform(const Record& record);
SegmentIndicesMsg decode_segment_indices(const Record& record);
PlatformMsg decode_platform(const Record& record);
LevelMsg decode_level(const Record& record);
LevelItemMsg decode_level_item(const MessageValue& value);
std::vector<Vector2dMsg> decode_vector_2d_list(const std::vector<MessageValue>& values);
std::vector<SegmentIndicesMsg> decode_segment_indices_list(const std::vector<MessageValue>& values);

// Nothing for a text that is not JSON or is not a level.
std::optional<LevelMsg> decode_context(const DecodeContext& ctx);

}  // namespace gameplay_sim::level::messages::zel
