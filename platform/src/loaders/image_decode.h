// Texture images: PNG (libspng; 8 and 16 bits, every colour type), JPEG (TurboJPEG) and WebP
// (libwebp, opened on the first WebP image: decoder_libraries.h), decoded to RGBA8 straight into
// the ImageData's own buffer. An image over the result limits is scaled down by a power of two
// while it is decoded (a box filter), never refused for its size alone; only a source over the
// source caps is, before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model_data.h"
#include "status.h"

namespace game::detail {

// What a decoded texture may hold: each side and the pixel count.
inline constexpr std::uint32_t kMaxImageDimension = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 16u << 20;
// What a source may claim at all. Above these an image is refused as too large: decoding it would
// cost seconds and (a progressive JPEG's coefficients, an interlaced PNG) hundreds of megabytes.
inline constexpr std::uint32_t kMaxSourceImageDimension = 16384;
inline constexpr std::uint64_t kMaxSourceImagePixels = 64u << 20;

struct ImageLimits {
  std::uint32_t maxDimension = kMaxImageDimension;  // each side of the result
  std::uint64_t maxPixels = kMaxImagePixels;        // width * height of the result
};

// What the bytes held, for the log: the format ("PNG", "JPEG", "WebP"), the size the source
// claims, and a decoder warning that did not stop the decode ("" for none).
struct SourceImage {
  const char* format = "";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string warning;
};

// The power of two the sides of a width x height image are divided by (rounding up) to fit the
// limits: 1 when it fits already. 0 when the limits admit no image at all.
std::uint32_t ImageScaleFactor(std::uint32_t width, std::uint32_t height,
                               const ImageLimits& limits);

// Success and out filled (out.width, out.height within limits; scaled down when the source is
// larger); kModelImageTooLarge when the source claims more than the source caps; kModelBadImage
// when the bytes are not a PNG, JPEG or WebP image that decodes; kDecoderLibraryMissing for a
// WebP image when libwebp cannot be loaded. The detail says what was wrong. source (when not
// null) is filled as far as the header was read.
Status DecodeImage(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
                   ImageData& out, SourceImage* source);

// As above with the default limits.
Status DecodeImage(const std::uint8_t* bytes, std::size_t size, ImageData& out);

}  // namespace game::detail
