// Base64 through libsodium's constant-time codec.
#include "platform/protect/base64.hpp"

#include <sodium.h>

namespace platform::protect {

std::string to_base64(std::span<const uint8_t> bytes) {
  // The length counts the terminating NUL: three bytes give 5, four characters and the NUL.
  const size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

std::optional<std::vector<uint8_t>> from_base64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  // An upper bound, cut to the decoded size below: 8 characters reserve 9 bytes and decode to at
  // most 6.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t size = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at a foreign character without failing, so the
  // comparison with the text's end rejects trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace platform::protect
