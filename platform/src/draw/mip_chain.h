// The mip chain of a texture, computed on the CPU at load time. On lavapipe a vkCmdBlitImage
// chain costs a blit shader that LLVM compiles at its first use, a large part of the start,
// while downsampling on the CPU costs little (bench/README.md, "Figures behind the code's
// comments").
#pragma once

#include <cstddef>
#include <cstdint>

namespace game::detail {

inline constexpr std::uint32_t kMaxMipLevels = 32;

struct MipLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t offset = 0;  // bytes from the start of the chain
};

// Levels down to 1 x 1: 1 + floor(log2(max(width, height))). 0 for an empty image.
std::uint32_t MipLevelCount(std::uint32_t width, std::uint32_t height);

// The size and place of one level of a tightly packed RGBA8 chain (level 0 first).
MipLevel MipLevelAt(std::uint32_t width, std::uint32_t height, std::uint32_t level);

// Bytes of the whole chain.
std::size_t MipChainBytes(std::uint32_t width, std::uint32_t height);

// Copies level 0 from rgba (tightly packed rows) into out and makes every smaller level from the
// one above it with a 2 x 2 box filter; an odd last row or column is averaged with itself, as a
// linear blit would clamp. With srgb the colour channels are averaged in linear light, the way a
// blit between sRGB images filters; alpha (and every channel of a UNORM image) averages as
// stored. out holds MipChainBytes(width, height) bytes. Large levels are made by a few threads
// side by side (none outlives the call).
void BuildMipChain(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, bool srgb,
                   std::uint8_t* out);

// Where one level lies in memory that is not a packed chain (a linear image's own layout).
struct MipPlacement {
  std::size_t offset = 0;    // bytes from out
  std::size_t rowPitch = 0;  // bytes from one row to the next, at least the level's width * 4
};

// As BuildMipChain, for the first `levels` levels, each written where places[level] says.
void BuildMipChainInto(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       bool srgb, std::uint8_t* out, const MipPlacement* places,
                       std::uint32_t levels);

}  // namespace game::detail
