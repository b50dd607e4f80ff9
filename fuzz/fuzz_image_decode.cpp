// Any bytes as a texture image: decoded within the caps, or refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image_decode.h"
#include "model_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  game::detail::ImageData image;
  std::string detail;
  if (game::detail::DecodeImage(data, size, image, &detail) == game::detail::Reason::kNone) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels == 0 || pixels > game::detail::kMaxImagePixels || image.rgba.size() != pixels * 4)
      std::abort();
  }
  return 0;
}
