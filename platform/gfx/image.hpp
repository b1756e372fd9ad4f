// Decoded images (8-bit RGBA, rows top to bottom) and how a texture made from one is sampled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::gfx {

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };

struct SamplerSettings {
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Linear;
  FilterMode min_filter = FilterMode::Linear;
  // Mip maps are made only when the mip-map filter asks for them.
  std::optional<FilterMode> mipmap_filter;
  float lod_min = 0.0f;
  float lod_max = 32.0f;
  uint16_t anisotropy_clamp = 1;
  bool operator==(const SamplerSettings&) const = default;
};

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
  SamplerSettings sampler;
};

// Decodes PNG (and the other formats stb_image reads) into RGBA; false with the reason on failure.
bool decode_image(const std::vector<uint8_t>& bytes, Image& out, std::string& error);
// Writes a PNG file; false on failure.
bool write_png(const std::string& path, const Image& image);

}  // namespace platform::gfx
