// Fonts (TrueType files kept as bytes) and the glyph atlases made from them. An atlas holds one font
// at one pixel size: Latin, Latin-1, general punctuation and Cyrillic, packed into one 8-bit coverage
// texture. Layout turns a text into glyph quads in pixels, the pen starting on the baseline.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::gfx {

struct Font {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// Checks that the bytes are a font stb_truetype can read; false with the reason otherwise.
bool validate_font(const std::vector<uint8_t>& bytes, std::string& error);

struct GlyphQuad {
  // Pixel rectangle relative to the pen origin, y down; atlas texture coordinates.
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
};

struct TextLayout {
  std::vector<GlyphQuad> quads;
  float width = 0.0f;    // advance of the widest line
  float ascent = 0.0f;   // above the first baseline
  float line_height = 0.0f;
  uint32_t lines = 1;
  float height() const { return line_height * static_cast<float>(lines); }
};

class GlyphAtlas {
 public:
  // Nothing when the font cannot be read.
  static std::unique_ptr<GlyphAtlas> build(const Font& font, float pixel_size);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<uint8_t>& coverage() const { return coverage_; }
  float pixel_size() const { return pixel_size_; }

  // UTF-8 text; "\n" starts a new line; code points outside the atlas are skipped.
  TextLayout layout(std::string_view utf8) const;

 private:
  struct Glyph {
    float x0, y0, x1, y1;  // offset from the pen, y down
    float u0, v0, u1, v1;
    float advance;
  };
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint8_t> coverage_;
  float pixel_size_ = 0.0f;
  float ascent_ = 0.0f;
  float line_height_ = 0.0f;
  std::map<uint32_t, Glyph> glyphs_;
};

// Decodes one code point from UTF-8, advancing `i`; U+FFFD for a broken sequence.
uint32_t next_code_point(std::string_view text, size_t& i);

}  // namespace platform::gfx
