// Image decoding and PNG writing through stb (its implementations come with -lstb).
#include "platform/gfx/image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstring>

namespace platform::gfx {

// Turns the bytes of an image file into RGBA pixels, and RGBA pixels into a PNG file, with stb
// doing the format work both ways.
bool decode_image(const std::vector<uint8_t>& bytes, Image& out, std::string& error) {
  // stb takes the length as an int.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    error = "file too large";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    error = reason ? reason : "cannot decode image";
    return false;
  }
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // The pixels are stb's allocation, already copied into `out`.
  stbi_image_free(pixels);
  return true;
}

bool write_png(const std::string& path, const Image& image) {
  return stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                        image.rgba.data(), static_cast<int>(image.width * 4)) != 0;
}

}  // namespace platform::gfx
