// The settings store's message family: its records, enums and variant records, built in code afresh
// for every decode.
#pragma once

#include <string_view>
#include <vector>

#include "gameplay_sim/messages/value_type.hpp"

namespace kestrava::kvstore::kvrecords::messages::value_type {

using gameplay_sim::messages::DecodeContext;
using gameplay_sim::messages::EnumType;
using gameplay_sim::messages::RecordType;
using gameplay_sim::messages::TypeRegistry;
using gameplay_sim::messages::ValueType;
using gameplay_sim::messages::VariantRecord;

// Declaration order; the built-in schemas come last.
std::vector<RecordType> records();
std::vector<EnumType> enums();
// By enum and variant: the payload record with the variant's type arguments put in.
std::vector<VariantRecord> variant_records();
TypeRegistry registry();

// list<action-conf>, the type of the value under "input".
ValueType bindings_type();
ValueType str_type();

DecodeContext context_from_text(std::string_view text, ValueType root);

}  // namespace kestrava::kvstore::kvrecords::messages::value_type
