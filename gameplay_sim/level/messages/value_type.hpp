// The level message family's schema: the records and the enum "level-item" that a level JSON text
// is decoded against, with the record "level" as root.
#pragma once

#include <string_view>

#include "gameplay_sim/messages/value_type.hpp"

namespace gameplay_sim::level::messages::value_type {

using gameplay_sim::messages::DecodeContext;
using gameplay_sim::messages::EnumMap;
using gameplay_sim::messages::RecordMap;
using gameplay_sim::messages::TypeRegistry;
using gameplay_sim::messages::ValueType;
using gameplay_sim::messages::VariantMap;

// Each call builds a fresh map.
RecordMap record_registry();
EnumMap enum_registry();
VariantMap variant_registry();
TypeRegistry registry();

// The root type of a level text: "level".
ValueType root_type();

// Parses the text and builds the family's registry afresh; never fails.
DecodeContext context_from_text(std::string_view text);

}  // namespace gameplay_sim::level::messages::value_type
