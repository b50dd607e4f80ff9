/*
 * Decodes a PNG file into tightly packed 8-bit pixels, as RGB or RGBA depending on which ReadPng
 * is called. Both overloads go through Decode, which reads the whole file into memory, lets
 * stb_image convert it to the asked-for channel count and copies the result into a vector. The
 * caller's picture is written only after a successful decode. The stb_image implementation is
 * compiled into this unit as static functions.
 */
#include "png_image.h"

#include "test_files.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
// stb_image refuses an image wider or higher than this, which Decode reports like any other
// failure.
#define STBI_MAX_DIMENSIONS 8192
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace game {
namespace {

struct Decoded {
  int width = 0;
  int height = 0;
  int channelsInFile = 0;
  std::vector<std::uint8_t> pixels;  // width * height * the asked-for channels
};

// The one decode behind both views: the file read whole, then decoded to `channels` a pixel.
bool Decode(const std::string& path, int channels, Decoded& out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  // An empty file counts as unreadable, so the decoder is not given a zero-length buffer.
  if (!test::ReadFileBytes(path, bytes) || bytes.empty()) {
    if (error != nullptr) *error = "cannot read " + path;
    return false;
  }
  // channelsInFile receives the count stored in the file, even when the pixels are converted to
  // another.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &out.width,
                                          &out.height, &out.channelsInFile, channels);
  if (pixels == nullptr) {
    if (error != nullptr) *error = path + ": " + stbi_failure_reason();
    return false;
  }
  out.pixels.assign(pixels, pixels + static_cast<std::size_t>(out.width) *
                                         static_cast<std::size_t>(out.height) *
                                         static_cast<std::size_t>(channels));
  // The vector holds its own copy by now, so stb_image's buffer can go.
  stbi_image_free(pixels);
  return true;
}

}  // namespace

namespace test {

bool ReadPng(const std::string& path, Picture* picture, int* channelsInFile) {
  Decoded decoded;
  // No error string is passed, so a caller of this view learns only that the read failed.
  if (!Decode(path, 3, decoded, nullptr)) return false;
  picture->width = decoded.width;
  picture->height = decoded.height;
  picture->rgb = std::move(decoded.pixels);
  if (channelsInFile != nullptr) *channelsInFile = decoded.channelsInFile;
  return true;
}

}  // namespace test

namespace detail {

bool ReadPng(const std::string& path, PngImage& out, std::string* error) {
  Decoded decoded;
  if (!Decode(path, 4, decoded, error)) return false;
  out.width = decoded.width;
  out.height = decoded.height;
  out.rgba = std::move(decoded.pixels);
  return true;
}

}  // namespace detail
}  // namespace game
