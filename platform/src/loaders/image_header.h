// The pixel size an image file claims, read from its header alone (PNG IHDR, JPEG SOF, WebP
// header) through the decoding libraries' own header calls, so that a model's memory budget can
// count its images before any of them is decoded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace game::detail {

// True with width and height filled when the bytes start like a PNG, JPEG or WebP file whose
// header reads; false otherwise (the decoder then says what is wrong).
bool ReadImageHeaderSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width,
                         std::uint32_t& height);

}  // namespace game::detail
