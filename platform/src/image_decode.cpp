/*
 * Turns a PNG or JPEG held in memory into tightly packed RGBA8 pixels through stb_image. The
 * header is read first, so an image past the size limits is refused before its pixels are decoded.
 * The decoded pixels are then copied into out and the decoder's own buffer is released. The
 * outcome is a Reason, and most failures also fill the optional detail text.
 */
#include "image_decode.h"

#include <climits>
#include <cstring>

#include "model_loader.h"

// stb_image is compiled here with our own limits and kept static, so tinygltf's copy (linked from
// the system) and ours never meet.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_MAX_DIMENSIONS 8192
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace game::detail {

// The decoder takes its limit as a macro and the check below takes a constant. If only one were
// changed, the two would refuse different sizes, so the build stops instead.
static_assert(STBI_MAX_DIMENSIONS == kMaxImageDimension);

Reason DecodeImage(const std::uint8_t* bytes, std::size_t size, ImageData& out, std::string* detail) {
  out = ImageData{};
  if (bytes == nullptr || size == 0) {
    if (detail != nullptr) *detail = "no image data";
    return Reason::kModelBadImage;
  }
  // stb_image takes the length as an int, and a larger size would be mangled by the cast below.
  if (size > static_cast<std::size_t>(INT_MAX)) {
    if (detail != nullptr) *detail = "image data too long";
    return Reason::kModelImageTooLarge;
  }
  const int length = static_cast<int>(size);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) {
    if (detail != nullptr) *detail = stbi_failure_reason();
    return Reason::kModelBadImage;
  }
  // The signs are settled before the casts to unsigned, where a negative side would turn into a
  // huge one. Each side and the total pixel count have separate limits.
  if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > kMaxImageDimension ||
      static_cast<std::uint32_t>(height) > kMaxImageDimension ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    if (detail != nullptr) *detail = std::to_string(width) + "x" + std::to_string(height);
    return Reason::kModelImageTooLarge;
  }
  int decodedWidth = 0;
  int decodedHeight = 0;
  // The last argument asks for four channels whatever the file holds, so an RGB file gets opaque
  // alpha. channels still reports the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes, length, &decodedWidth, &decodedHeight, &channels, 4);
  if (pixels == nullptr) {
    if (detail != nullptr) *detail = stbi_failure_reason();
    return Reason::kModelBadImage;
  }
  // The header was checked above; the decoder reads it again and must agree.
  if (decodedWidth != width || decodedHeight != height) {
    stbi_image_free(pixels);
    if (detail != nullptr) *detail = "size changed while decoding";
    return Reason::kModelBadImage;
  }
  const std::size_t bytesCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  try {
    // The copy can run out of memory, so it is caught here to release the decoder's buffer, which
    // no destructor frees.
    out.rgba.assign(pixels, pixels + bytesCount);
  } catch (const std::bad_alloc&) {
    stbi_image_free(pixels);
    return Reason::kOutOfMemory;
  }
  stbi_image_free(pixels);
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  return Reason::kNone;
}

}  // namespace game::detail
