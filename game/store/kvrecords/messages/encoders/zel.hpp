// Typed readers of the settings store's family: decoded message values to the typed records. They run
// on values the decoder has just checked against the schema; anything else stops the program.
#pragma once

#include <optional>
#include <string>

#include "game/store/kvrecords/messages.hpp"
#include "gameplay_sim/messages/value_type.hpp"

namespace kestrava::kvstore::kvrecords::messages::encoders::zel {

using gameplay_sim::messages::DecodeContext;
using gameplay_sim::messages::MessageValue;

// Nothing when the context holds no JSON or the JSON does not fit its root type.
std::optional<StoredBindings> decode_list(const DecodeContext& ctx);
std::optional<std::string> decode_str(const DecodeContext& ctx);

ActionConf decode_action_conf(const MessageValue& value);
TriggerInput decode_trigger_input(const MessageValue& value);
KeyInput decode_key_input(const MessageValue& value);
KeyInput decode_some_key_input(const MessageValue::Record& record);
std::string decode_some_str(const MessageValue::Record& record);

}  // namespace kestrava::kvstore::kvrecords::messages::encoders::zel
