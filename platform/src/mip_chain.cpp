/*
 * Fills one tightly packed RGBA8 buffer with a whole mip chain, each level a 2x2 box filter of the
 * level above it. MipLevelCount sets the number of levels, MipLevelAt walks the halvings to a
 * level's size and byte offset, and MipChainBytes gives the size the output buffer needs.
 * BuildMipChain copies level 0 in, then runs Downsample down the chain, reading and writing that
 * same buffer. With srgb set, colour is averaged in linear light through lookup tables.
 */
#include "mip_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game::detail {
namespace {

// sRGB bytes in linear light, and the linear values half-way between neighbouring bytes: the
// byte nearest a linear value is the number of midpoints below it.
struct SrgbTables {
  float toLinear[256];
  float midpoints[255];

  SrgbTables() {
    for (int i = 0; i < 256; ++i) {
      const float c = static_cast<float>(i) / 255.0F;
      toLinear[i] = c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
    }
    for (int i = 0; i < 255; ++i) midpoints[i] = 0.5F * (toLinear[i] + toLinear[i + 1]);
  }
};

// The tables are built on the first call and shared afterwards; C++ makes the initialisation of a
// local static thread-safe.
const SrgbTables& Srgb() {
  static const SrgbTables tables;
  return tables;
}

// Binary search over 255 sorted midpoints gives 0 to 255, so the cast cannot overflow. A value
// exactly on a midpoint takes the higher byte.
std::uint8_t SrgbByte(const SrgbTables& tables, float linear) {
  const float* end = tables.midpoints + 255;
  return static_cast<std::uint8_t>(std::upper_bound(tables.midpoints, end, linear) -
                                   tables.midpoints);
}

void Downsample(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                std::uint8_t* target, std::uint32_t width, std::uint32_t height, bool srgb) {
  const SrgbTables* tables = srgb ? &Srgb() : nullptr;
  const std::size_t sourceRow = static_cast<std::size_t>(sourceWidth) * 4u;
  for (std::uint32_t y = 0; y < height; ++y) {
    // The clamp makes a one-row source supply the same row twice. With 5 source rows the target
    // has 2, built from rows 0-1 and 2-3.
    const std::uint32_t y0 = std::min(2u * y, sourceHeight - 1u);
    const std::uint32_t y1 = std::min(2u * y + 1u, sourceHeight - 1u);
    const std::uint8_t* row0 = source + y0 * sourceRow;
    const std::uint8_t* row1 = source + y1 * sourceRow;
    std::uint8_t* out = target + static_cast<std::size_t>(y) * width * 4u;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t x0 = static_cast<std::size_t>(std::min(2u * x, sourceWidth - 1u)) * 4u;
      const std::size_t x1 = static_cast<std::size_t>(std::min(2u * x + 1u, sourceWidth - 1u)) * 4u;
      for (std::size_t c = 0; c < 4; ++c) {
        // Alpha is not sRGB-encoded, so even in sRGB images it takes the plain byte average.
        if (tables != nullptr && c < 3) {
          const float sum = tables->toLinear[row0[x0 + c]] + tables->toLinear[row0[x1 + c]] +
                            tables->toLinear[row1[x0 + c]] + tables->toLinear[row1[x1 + c]];
          out[x * 4u + c] = SrgbByte(*tables, 0.25F * sum);
        } else {
          // Adding 2 before dividing by 4 rounds to nearest: 0, 0, 1, 1 gives 4 / 4 = 1. The
          // largest sum, 1022, still gives 255.
          const unsigned sum = 2u + row0[x0 + c] + row0[x1 + c] + row1[x0 + c] + row1[x1 + c];
          out[x * 4u + c] = static_cast<std::uint8_t>(sum / 4u);
        }
      }
    }
  }
}

}  // namespace

std::uint32_t MipLevelCount(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return 0;
  std::uint32_t levels = 1;
  // The longer side decides: 640 x 480 halves through 320, 160, 80, 40, 20, 10, 5 and 2 to 1,
  // which makes 10 levels.
  for (std::uint32_t size = std::max(width, height); size > 1; size >>= 1) ++levels;
  return levels;
}

MipLevel MipLevelAt(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
  MipLevel result{width, height, 0};
  for (std::uint32_t i = 0; i < level; ++i) {
    // The offset grows by the current level's size before that size is halved. For 4 x 2, level 1
    // starts at byte 32 and level 2 at 40, and the chain takes 44 bytes.
    result.offset += static_cast<std::size_t>(result.width) * result.height * 4u;
    result.width = std::max(result.width >> 1, 1u);
    result.height = std::max(result.height >> 1, 1u);
  }
  return result;
}

std::size_t MipChainBytes(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t levels = MipLevelCount(width, height);
  if (levels == 0) return 0;
  const MipLevel last = MipLevelAt(width, height, levels - 1);
  return last.offset + static_cast<std::size_t>(last.width) * last.height * 4u;
}

void BuildMipChain(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, bool srgb,
                   std::uint8_t* out) {
  const std::uint32_t levels = MipLevelCount(width, height);
  if (levels == 0) return;
  // rgba and out must not overlap, as memcpy requires.
  std::memcpy(out, rgba, static_cast<std::size_t>(width) * height * 4u);
  MipLevel above = MipLevelAt(width, height, 0);
  for (std::uint32_t level = 1; level < levels; ++level) {
    const MipLevel current = MipLevelAt(width, height, level);
    Downsample(out + above.offset, above.width, above.height, out + current.offset, current.width,
               current.height, srgb);
    above = current;
  }
}

}  // namespace game::detail
