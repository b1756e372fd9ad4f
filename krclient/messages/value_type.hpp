// The server message family's schema: twelve records and three enums, and the registry that every
// decode of a reply or of the stored credentials builds for itself.
#pragma once

#include <cstddef>
#include <string_view>

#include "gameplay_sim/messages/value_type.hpp"

namespace krclient::messages::value_type {

using gameplay_sim::messages::DecodeContext;
using gameplay_sim::messages::EnumMap;
using gameplay_sim::messages::RecordMap;
using gameplay_sim::messages::TypeRegistry;
using gameplay_sim::messages::ValueType;
using gameplay_sim::messages::VariantMap;

// Each call builds fresh maps; nothing is shared between decodes.
RecordMap records();
EnumMap enums();
VariantMap variant_records();
TypeRegistry registry();

// The most a reply or a credentials text may hold. The deepest message (an overview's list of
// entries inside the result) nests four deep; no leaderboard list comes near 10 000 entries; the
// value count admits the largest lists of an overview with room to spare.
inline constexpr size_t max_reply_depth = 8;
inline constexpr size_t max_reply_list_items = 10'000;
inline constexpr size_t max_reply_values = 150'000;

// Parses the text within the reply limits and builds the family's registry afresh; never fails (a
// text beyond the limits reads as no JSON).
DecodeContext context_from_text(std::string_view text, ValueType root);

}  // namespace krclient::messages::value_type
