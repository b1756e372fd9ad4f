// Glyph atlases through stb_truetype's packer.
#include "platform/gfx/font.hpp"

#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

namespace platform::gfx {

namespace {

// Bakes the glyphs of a fixed set of code point ranges into one square coverage page, then lays
// out UTF-8 text as quads that point into that page. GlyphAtlas::build checks the font, packs the
// ranges at one pixel size and records a box, texture coordinates and advance per code point.
// GlyphAtlas::layout decodes text through next_code_point and looks each result up in that table,
// so characters outside the ranges are not drawn.
struct Range {
  uint32_t first;
  uint32_t count;
};
// Basic Latin, Latin-1, Cyrillic, general punctuation.
constexpr Range kRanges[] = {{0x20, 0x5F}, {0xA0, 0x60}, {0x400, 0x100}, {0x2010, 0x30}};

}  // namespace

bool validate_font(const std::vector<uint8_t>& bytes, std::string& error) {
  // The library is handed a bare pointer with no length, so the size has to be checked before it
  // reads anything.
  if (bytes.size() < 12) {
    error = "not a font file";
    return false;
  }
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) {
    error = "not a font file";
    return false;
  }
  return true;
}

// Needs i < s.size() and always moves i forward, so a loop over the text ends. Bytes D0 96 give
// 0x10 from the lead, then (0x10 << 6) | 0x16 = 0x416.
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = byte(i++);
  if (c < 0x80) return c;
  int extra = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so decoding resumes on it and a valid character after a
    // cut-off sequence survives.
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (byte(i++) & 0x3F);
  }
  return cp;
}

std::unique_ptr<GlyphAtlas> GlyphAtlas::build(const Font& font, float pixel_size) {
  if (!font.bytes || pixel_size <= 0.0f) return nullptr;
  const auto& bytes = *font.bytes;
  std::string error;
  if (!validate_font(bytes, error)) return nullptr;
  stbtt_fontinfo info;
  stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0));

  auto atlas = std::unique_ptr<GlyphAtlas>(new GlyphAtlas());
  atlas->pixel_size_ = pixel_size;
  const float scale = stbtt_ScaleForPixelHeight(&info, pixel_size);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  atlas->ascent_ = static_cast<float>(ascent) * scale;
  // Descent is negative below the baseline, hence the subtraction: ascent 800, descent -200 and
  // gap 100 at 20 pixels give a scale of 0.02 and a line height of 22.
  atlas->line_height_ = static_cast<float>(ascent - descent + gap) * scale;

  std::vector<stbtt_packedchar> packed;
  size_t total = 0;
  for (const Range& r : kRanges) total += r.count;
  packed.resize(total);
  // Grow the page until everything fits.
  for (uint32_t side = 256; side <= 8192; side *= 2) {
    atlas->width_ = side;
    atlas->height_ = side;
    // Cleared for each size, since a failed attempt may have drawn glyphs already.
    atlas->coverage_.assign(static_cast<size_t>(side) * side, 0);
    stbtt_pack_context pc;
    if (!stbtt_PackBegin(&pc, atlas->coverage_.data(), static_cast<int>(side), static_cast<int>(side), 0, 1, nullptr)) {
      return nullptr;
    }
    stbtt_PackSetOversampling(&pc, 1, 1);
    // One range per call: the packer remembers the first code point without a glyph by its index in
    // its own range and copies from that index in every later range of the same call, which reads past
    // a shorter range's entries (and past the end of `packed` for the last one).
    int ok = 1;
    size_t at = 0;
    for (const Range& r : kRanges) {
      stbtt_pack_range pr{};
      pr.font_size = pixel_size;
      pr.first_unicode_codepoint_in_range = static_cast<int>(r.first);
      pr.num_chars = static_cast<int>(r.count);
      // Each range fills its own slice of packed, in kRanges order; the lookup loop below must
      // step through it the same way.
      pr.chardata_for_range = packed.data() + at;
      at += r.count;
      if (!stbtt_PackFontRanges(&pc, bytes.data(), 0, &pr, 1)) {
        ok = 0;
        break;
      }
    }
    stbtt_PackEnd(&pc);
    if (ok) break;
    if (side == 8192) return nullptr;
  }
  size_t at = 0;
  for (const Range& r : kRanges) {
    for (uint32_t k = 0; k < r.count; ++k) {
      const uint32_t cp = r.first + k;
      // Code points the font lacks get no entry, so layout skips them instead of drawing the
      // missing-glyph box.
      if (!stbtt_FindGlyphIndex(&info, static_cast<int>(cp))) continue;
      float x = 0.0f, y = 0.0f;
      stbtt_aligned_quad q;
      // Starting from a zero pen makes the quad relative to the pen position and leaves the
      // advance in x.
      stbtt_GetPackedQuad(packed.data() + at, static_cast<int>(atlas->width_), static_cast<int>(atlas->height_),
                          static_cast<int>(k), &x, &y, &q, 0);
      atlas->glyphs_[cp] = Glyph{q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, x};
    }
    at += r.count;
  }
  return atlas;
}

TextLayout GlyphAtlas::layout(std::string_view text) const {
  TextLayout out;
  out.ascent = ascent_;
  out.line_height = line_height_;
  float pen_x = 0.0f;
  float pen_y = 0.0f;
  size_t i = 0;
  while (i < text.size()) {
    const uint32_t cp = next_code_point(text, i);
    if (cp == '\n') {
      out.width = std::max(out.width, pen_x);
      pen_x = 0.0f;
      pen_y += line_height_;
      ++out.lines;
      continue;
    }
    auto it = glyphs_.find(cp);
    // Skipped without moving the pen; this includes U+FFFD from malformed text, which lies outside
    // the ranges.
    if (it == glyphs_.end()) continue;
    const Glyph& g = it->second;
    // A blank glyph such as a space adds no quad but still advances the pen.
    if (g.x1 > g.x0 && g.y1 > g.y0) {
      out.quads.push_back(GlyphQuad{pen_x + g.x0, pen_y + g.y0, pen_x + g.x1, pen_y + g.y1, g.u0, g.v0, g.u1, g.v1});
    }
    pen_x += g.advance;
  }
  // The last line has no newline after it to record its width.
  out.width = std::max(out.width, pen_x);
  return out;
}

}  // namespace platform::gfx
