/*
 * Loads whole files into memory and decodes PNGs from there to RGBA with stb_image, compiled here
 * with static linkage so that it cannot clash with another copy in the program.
 */
#include "png_image.h"

#include <fstream>
#include <iterator>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>

namespace game::detail {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool ReadPng(const std::string& path, PngImage& out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFileBytes(path, bytes) || bytes.empty()) {
    if (error != nullptr) *error = "cannot read " + path;
    return false;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 makes stb_image deliver RGBA whatever channels the file has, as PngImage::Pixel
  // expects.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                          &height, &channels, 4);
  if (pixels == nullptr) {
    if (error != nullptr) *error = path + ": " + stbi_failure_reason();
    return false;
  }
  // out changes only once decoding has succeeded, so a failed read leaves it as it was.
  out.width = width;
  out.height = height;
  out.rgba.assign(pixels,
                  pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  stbi_image_free(pixels);
  return true;
}

}  // namespace game::detail
