// Texture images: PNG and JPEG only, decoded to RGBA8 by stb_image after the header's claimed
// size has been checked against the caps in model_loader.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model_data.h"
#include "reasons.h"

namespace game::detail {

// kNone and out filled; kModelImageTooLarge when the header claims more than kMaxImageDimension
// or kMaxImagePixels; kModelBadImage when the bytes are not a PNG or JPEG that decodes.
Reason DecodeImage(const std::uint8_t* bytes, std::size_t size, ImageData& out,
                   std::string* detail);

}  // namespace game::detail
