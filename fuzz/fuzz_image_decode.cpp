// Any bytes as a texture image: decoded within the limits, or refused. Each input goes through
// twice, with the default limits and with tiny ones, so that the scaling paths (row-streamed PNG,
// TurboJPEG's scaled IDCT, the in-place reduction, libwebp's rescaler) see every input too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image_decode.h"

namespace {

void DecodeAndCheck(const std::uint8_t* data, std::size_t size,
                    const game::detail::ImageLimits& limits) {
  game::detail::ImageData image;
  game::detail::SourceImage source;
  if (!game::detail::DecodeImage(data, size, limits, image, &source).Ok()) {
    if (!image.rgba.empty()) std::abort();  // a refusal leaves nothing behind
    return;
  }
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels == 0 || pixels > limits.maxPixels || image.width > limits.maxDimension ||
      image.height > limits.maxDimension || image.rgba.size() != pixels * 4 ||
      image.width > source.width || image.height > source.height) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeAndCheck(data, size, game::detail::ImageLimits{});
  game::detail::ImageLimits tiny;
  tiny.maxDimension = 13;
  tiny.maxPixels = 100;
  DecodeAndCheck(data, size, tiny);
  return 0;
}
