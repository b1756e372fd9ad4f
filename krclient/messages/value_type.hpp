// The server message family's schema: twelve records and three enums, and the registry that every
// decode of a reply or of the stored credentials builds for itself.
#pragma once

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

// Parses the text and builds the family's registry afresh; never fails.
DecodeContext context_from_text(std::string_view text, ValueType root);

}  // namespace krclient::messages::value_type
