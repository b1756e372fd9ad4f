// Standard base64 (padded) for protected blobs kept in text form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::protect {

std::string to_base64(std::span<const uint8_t> bytes);
// Nothing for a text that is not padded standard base64, with no other characters around it.
std::optional<std::vector<uint8_t>> from_base64(std::string_view text);

}  // namespace platform::protect
