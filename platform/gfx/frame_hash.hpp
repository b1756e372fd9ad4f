// A running 64-bit hash of what a frame draws, so a frame that would draw the same picture as the
// one on screen can be left undrawn. Floats are hashed by their bits: any change at all counts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace platform::gfx {

class FrameHash {
 public:
  template <typename... T>
  void add(T... values) {
    (mix(word_of(values)), ...);
  }

  void add_bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    mix(size);
    for (; size >= 8; p += 8, size -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      mix(w);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, size);
    mix(tail);
  }

  uint64_t value() const { return h_; }

 private:
  template <typename T>
  static uint64_t word_of(T v) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
    if constexpr (std::is_same_v<T, float>) return std::bit_cast<uint32_t>(v);
    else if constexpr (std::is_same_v<T, double>) return std::bit_cast<uint64_t>(v);
    else if constexpr (std::is_pointer_v<T>) return reinterpret_cast<uintptr_t>(v);
    else return static_cast<uint64_t>(v);
  }

  void mix(uint64_t w) {
    uint64_t x = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 32;
    x *= 0xBF58476D1CE4E5B9ull;
    h_ = x ^ (x >> 29);
  }

  uint64_t h_ = 0x243F6A8885A308D3ull;
};

}  // namespace platform::gfx
