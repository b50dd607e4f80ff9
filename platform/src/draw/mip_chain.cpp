/*
 * Makes RGBA8 mip chains on the CPU with a 2 x 2 box filter. BuildMipChain works out where each
 * level lies in a packed chain and passes that to BuildMipChainInto, which copies level 0 and then
 * derives each level from the one before. The source of every smaller level is read back from the
 * output, so levels are made strictly in order, and InBands joins its threads before the next
 * level starts. The sRGB tables are built once and then only read, so the bands share them without
 * locking.
 */
#include "mip_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "usable_cores.h"

namespace game::detail {
namespace {

constexpr int kEncodeSteps = 65535;  // linear light quantised to 16 bits for the encode table

// sRGB bytes in linear light, and the byte nearest each 16-bit linear value: the byte whose
// linear value is closest, found once by walking the midpoints between neighbouring bytes.
struct SrgbTables {
  float toLinear[256];
  // One entry more than kEncodeSteps, because linear 1.0 maps to index 65535 itself.
  std::uint8_t toByte[kEncodeSteps + 1];

  SrgbTables() {
    for (int i = 0; i < 256; ++i) {
      const float c = static_cast<float>(i) / 255.0F;
      // The sRGB decoding curve is a straight line near black and a power above it: byte 10
      // (0.0392) still takes the line, byte 11 (0.0431) the power.
      toLinear[i] = c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
    }
    int byte = 0;
    // Both linear and the midpoints rise, so byte carries over from step to step and never has to
    // go back. The test for 255 keeps toLinear[byte + 1] inside the table.
    for (int i = 0; i <= kEncodeSteps; ++i) {
      const float linear = static_cast<float>(i) / static_cast<float>(kEncodeSteps);
      while (byte < 255 && linear > 0.5F * (toLinear[byte] + toLinear[byte + 1])) ++byte;
      toByte[i] = static_cast<std::uint8_t>(byte);
    }
  }

  // Averages in linear light through the tables. Two black and two white texels give 0.5, index
  // 32768 and byte 188, where averaging the stored bytes would give 128.
  std::uint8_t Average(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) const {
    const float linear = 0.25F * (toLinear[a] + toLinear[b] + toLinear[c] + toLinear[d]);
    // linear is never negative, so adding a half and truncating rounds to nearest.
    const float scaled = linear * static_cast<float>(kEncodeSteps) + 0.5F;
    return toByte[static_cast<int>(scaled)];  // NOLINT(bugprone-incorrect-roundings)
  }
};

// The tables are built at the first call. C++ runs the initialisation of a local static once even
// when several bands arrive together; the others wait for it.
const SrgbTables& Srgb() {
  static const SrgbTables tables;
  return tables;
}

// The added 2 rounds halves up: 1, 1, 0, 0 gives 4 / 4 = 1. Four bytes of 255 make 1022 / 4 = 255,
// so the result fits a byte.
std::uint8_t Average(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return static_cast<std::uint8_t>((2u + a + b + c + d) / 4u);
}

// Rows [firstRow, endRow) of one level from the level above; each level's rows are pitch bytes
// apart.
void Downsample(const std::uint8_t* source, std::size_t sourcePitch, std::uint32_t sourceWidth,
                std::uint32_t sourceHeight, std::uint8_t* target, std::size_t targetPitch,
                std::uint32_t width, std::uint32_t firstRow, std::uint32_t endRow, bool srgb) {
  const SrgbTables& tables = Srgb();
  for (std::uint32_t y = firstRow; y < endRow; ++y) {
    // The clamps matter for a source one texel high or wide: 2 * 0 + 1 becomes 0, and the same row
    // or column is read twice.
    const std::uint32_t y0 = std::min(2u * y, sourceHeight - 1u);
    const std::uint32_t y1 = std::min(2u * y + 1u, sourceHeight - 1u);
    const std::uint8_t* row0 = source + y0 * sourcePitch;
    const std::uint8_t* row1 = source + y1 * sourcePitch;
    std::uint8_t* out = target + static_cast<std::size_t>(y) * targetPitch;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const std::size_t x0 = static_cast<std::size_t>(std::min(2u * x, sourceWidth - 1u)) * 4u;
      const std::size_t x1 = static_cast<std::size_t>(std::min(2u * x + 1u, sourceWidth - 1u)) * 4u;
      const std::uint8_t* a = row0 + x0;
      const std::uint8_t* b = row0 + x1;
      const std::uint8_t* c = row1 + x0;
      const std::uint8_t* d = row1 + x1;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        out[channel] = srgb ? tables.Average(a[channel], b[channel], c[channel], d[channel])
                            : Average(a[channel], b[channel], c[channel], d[channel]);
      }
      out[3] = Average(a[3], b[3], c[3], d[3]);
    }
  }
}

// Large levels are cut into bands of rows made side by side; each band only reads the level
// above, so the bands never touch each other's texels. All threads end before it returns.
constexpr std::size_t kTexelsPerBand = std::size_t{1} << 16;
// Also the size of the helpers array in InBands, so the band count must stay capped by it.
constexpr unsigned kMaxBands = 8;

// Calls band(first, end) with ranges that do not overlap and together cover [0, rows). The
// callable runs on several threads at once and must not throw: an exception that leaves a helper
// thread ends the process.
template <typename Band>
void InBands(std::uint32_t rows, std::uint32_t width, const Band& band) {
  const std::size_t texels = std::size_t{rows} * width;
  // 512 x 512 is 262144 texels, so up to 4 bands; anything under 131072 texels gives 0 or 1 and
  // stays on the calling thread.
  unsigned bands = static_cast<unsigned>(std::min<std::size_t>(texels / kTexelsPerBand, kMaxBands));
  bands = std::min({bands, UsableCores(), rows});
  if (bands <= 1) {
    band(0u, rows);
    return;
  }
  std::thread helpers[kMaxBands];
  // Rounded up so that no row is left over: 10 rows in 4 bands give a step of 3 and a last band of
  // one row. With 9 rows in 8 bands the step is 2 and the later bands would start past the end,
  // hence the clamps to rows.
  const std::uint32_t step = (rows + bands - 1) / bands;
  for (unsigned i = 1; i < bands; ++i) {
    const std::uint32_t first = std::min(rows, i * step);
    const std::uint32_t end = std::min(rows, first + step);
    try {
      // band is captured by reference, which holds because every helper is joined before this
      // function returns; first and end change with each turn and are copied.
      helpers[i] = std::thread([&band, first, end] { band(first, end); });
    } catch (const std::system_error&) {
      band(first, end);  // no thread to be had: this band on the calling thread
    }
  }
  band(0u, std::min(rows, step));
  for (unsigned i = 1; i < bands; ++i) {
    // Slot 0 is never used, and a slot whose band ran on the calling thread holds no thread to
    // join.
    if (helpers[i].joinable()) helpers[i].join();
  }
}

}  // namespace

std::uint32_t MipLevelCount(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return 0;
  std::uint32_t levels = 1;
  // For 5 x 3 the larger side goes 5, 2, 1, which makes 3 levels.
  for (std::uint32_t size = std::max(width, height); size > 1; size >>= 1) ++levels;
  return levels;
}

MipLevel MipLevelAt(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
  MipLevel result{width, height, 0};
  // Walks down from level 0, adding up the bytes of the levels passed. For 5 x 3, level 1 is 2 x 1
  // at offset 60 and level 2 is 1 x 1 at offset 68.
  for (std::uint32_t i = 0; i < level; ++i) {
    result.offset += static_cast<std::size_t>(result.width) * result.height * 4u;
    result.width = std::max(result.width >> 1, 1u);
    result.height = std::max(result.height >> 1, 1u);
  }
  return result;
}

std::size_t MipChainBytes(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t levels = MipLevelCount(width, height);
  if (levels == 0) return 0;
  // The end of the last level is the size of the chain: 68 + 4 = 72 bytes for 5 x 3.
  const MipLevel last = MipLevelAt(width, height, levels - 1);
  return last.offset + static_cast<std::size_t>(last.width) * last.height * 4u;
}

void BuildMipChain(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, bool srgb,
                   std::uint8_t* out) {
  const std::uint32_t levels = MipLevelCount(width, height);
  // 32 entries are enough for any 32-bit size, since the largest side halves to 1 in 31 steps.
  MipPlacement places[kMaxMipLevels];
  for (std::uint32_t level = 0; level < levels && level < kMaxMipLevels; ++level) {
    const MipLevel at = MipLevelAt(width, height, level);
    places[level] = {at.offset, std::size_t{at.width} * 4u};
  }
  BuildMipChainInto(rgba, width, height, srgb, out, places, std::min(levels, kMaxMipLevels));
}

// places must hold an entry for each of the levels, and out must be readable as well as writable,
// because each level is filtered from the one already written there.
void BuildMipChainInto(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       bool srgb, std::uint8_t* out, const MipPlacement* places,
                       std::uint32_t levels) {
  if (levels == 0 || width == 0 || height == 0) return;
  const std::size_t rowBytes = std::size_t{width} * 4u;
  std::uint8_t* base = out + places[0].offset;
  InBands(height, width, [&](std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t y = first; y < end; ++y) {
      // Copied row by row because the target's row pitch may be wider than the packed source row.
      std::memcpy(base + y * places[0].rowPitch, rgba + y * rowBytes, rowBytes);
    }
  });
  MipLevel above = MipLevelAt(width, height, 0);
  for (std::uint32_t level = 1; level < levels; ++level) {
    const MipLevel current = MipLevelAt(width, height, level);
    const MipPlacement& from = places[level - 1];
    const MipPlacement& to = places[level];
    InBands(current.height, current.width, [&](std::uint32_t first, std::uint32_t end) {
      Downsample(out + from.offset, from.rowPitch, above.width, above.height, out + to.offset,
                 to.rowPitch, current.width, first, end, srgb);
    });
    above = current;
  }
}

}  // namespace game::detail
