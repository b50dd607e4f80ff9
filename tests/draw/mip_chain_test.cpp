/*
 * Checks the layout and contents of RGBA8 mip chains against values worked out independently in
 * the test. The layout test compares level sizes and byte offsets with a running sum. The filter
 * tests build a packed chain through Chain() and compare its texels with exact averages, or with
 * averages taken in linear light through SrgbToLinear(). The packed chain then serves as the
 * reference for levels placed at caller-chosen offsets and row pitches.
 */
#include "mip_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace game::detail {
namespace {

// The sRGB transfer functions, written out from their definition.
double SrgbToLinear(int byte) {
  // Expects 0 to 255. The curve rises over that whole range, so comparing a byte with its two
  // neighbours is enough to show that it is the nearest one.
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The buffer is exactly MipChainBytes() long, so that size must agree with what BuildMipChain()
// writes. The 0xCD fill makes a skipped byte show up as a mismatch wherever another value is
// expected.
std::vector<std::uint8_t> Chain(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                std::uint32_t height, bool srgb) {
  std::vector<std::uint8_t> out(MipChainBytes(width, height), 0xCD);
  BuildMipChain(rgba.data(), width, height, srgb, out.data());
  return out;
}

TEST(MipChain, LevelSizesAndPlacesFollowTheHalvingDownToOneTexel) {
  struct Case {
    std::uint32_t width, height, levels;
    std::uint32_t lastWidth, lastHeight;
  };
  // Each side halves rounding down and stops at 1, so 5 x 3 goes to 2 x 1 and then 1 x 1, three
  // levels. An image with a zero side has no levels.
  const Case cases[] = {{1, 1, 1, 1, 1}, {512, 512, 10, 1, 1}, {5, 3, 3, 1, 1},
                        {1, 8, 4, 1, 1}, {640, 480, 10, 1, 1}, {0, 4, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    ASSERT_EQ(MipLevelCount(c.width, c.height), c.levels);
    // Must come before the code below: with zero levels, c.levels - 1 would wrap round to the
    // largest unsigned value.
    if (c.levels == 0) {
      EXPECT_EQ(MipChainBytes(c.width, c.height), 0u);
      continue;
    }
    // Sum of the levels so far, which is also the next level's expected offset because the levels
    // are packed. For 5 x 3 the offsets are 0, 60 and 68, and the total is 72.
    std::size_t bytes = 0;
    std::uint32_t w = c.width, h = c.height;
    for (std::uint32_t level = 0; level < c.levels; ++level) {
      const MipLevel place = MipLevelAt(c.width, c.height, level);
      EXPECT_EQ(place.width, w);
      EXPECT_EQ(place.height, h);
      EXPECT_EQ(place.offset, bytes);
      bytes += std::size_t{w} * h * 4u;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    const MipLevel last = MipLevelAt(c.width, c.height, c.levels - 1);
    EXPECT_EQ(last.width, c.lastWidth);
    EXPECT_EQ(last.height, c.lastHeight);
    EXPECT_EQ(MipChainBytes(c.width, c.height), bytes);
  }
}

// In sRGB mode every byte has to survive decoding, averaging and encoding again, so this covers
// the round trip for all 256 values. An 8 x 4 image has four levels, which lets a small drift
// build up and show.
TEST(MipChain, UniformImagesKeepTheirValueOnEveryLevelInBothEncodings) {
  for (const bool srgb : {false, true}) {
    for (int value = 0; value < 256; ++value) {
      const std::uint8_t v = static_cast<std::uint8_t>(value);
      const std::vector<std::uint8_t> image(std::size_t{8} * 4 * 4, v);
      const std::vector<std::uint8_t> chain = Chain(image, 8, 4, srgb);
      for (std::size_t i = 0; i < chain.size(); ++i) {
        // ASSERT stops at the first wrong byte, which avoids a flood of failures from one wrong
        // value.
        ASSERT_EQ(chain[i], v) << "byte " << i << (srgb ? " (sRGB)" : " (UNORM)");
      }
    }
  }
}

TEST(MipChain, LevelZeroIsTheSourceAndEachTexelAveragesFourAbove) {
  // 2 x 2 texels; channels chosen so that sums land between integers.
  const std::vector<std::uint8_t> image = {0,   255, 10, 255, 255, 0,   21, 0,
                                           255, 0,   30, 255, 0,   255, 41, 0};
  const std::vector<std::uint8_t> chain = Chain(image, 2, 2, false);
  // 16 bytes of level 0 and 4 of level 1. It has to hold before the reads at 16 to 19.
  ASSERT_EQ(chain.size(), 20u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(chain[i], image[i]);
  // Rounded to nearest: (0+255+255+0)/4 = 127.5, (10+21+30+41)/4 = 25.5, (255+0+255+0)/4.
  EXPECT_EQ(chain[16], 128);
  // Halves round up: (510 + 2) / 4 = 128, where plain truncation would give 127.
  EXPECT_EQ(chain[17], 128);
  EXPECT_EQ(chain[18], 26);
  EXPECT_EQ(chain[19], 128);
}

TEST(MipChain, SrgbColourAveragesInLinearLightAndAlphaAsStored) {
  // Black and white texels, alpha 0 and 255: the colour of the 1 x 1 level is the sRGB byte
  // nearest half the light, not the byte half-way.
  const std::vector<std::uint8_t> image = {0,   0,   0,   0,   255, 255, 255, 255,
                                           255, 255, 255, 255, 0,   0,   0,   0};
  const std::vector<std::uint8_t> chain = Chain(image, 2, 2, true);
  ASSERT_EQ(chain.size(), 20u);
  const int colour = chain[16];
  EXPECT_GT(colour, 180);  // a plain average would give 128
  EXPECT_LE(std::abs(SrgbToLinear(colour) - 0.5), std::abs(SrgbToLinear(colour - 1) - 0.5));
  EXPECT_LE(std::abs(SrgbToLinear(colour) - 0.5), std::abs(SrgbToLinear(colour + 1) - 0.5));
  EXPECT_EQ(chain[17], colour);
  EXPECT_EQ(chain[18], colour);
  // Alpha skips the transfer curve: (0 + 255 + 255 + 0) / 4 = 127.5, rounded to 128.
  EXPECT_EQ(chain[19], 128);
}

// Images large enough to be cut into bands of rows made side by side, with odd sizes: every
// texel of every level is the filter of the four above it (UNORM exactly; sRGB the byte nearest
// the linear average), so no band is missed, written twice or read from the wrong level.
TEST(MipChain, LargeOddImagesAreFilteredTexelByTexelOnEveryLevel) {
  struct Case {
    std::uint32_t width, height;
    bool srgb;
  };
  const Case cases[] = {{1031, 517, false}, {517, 1031, true}, {2048, 129, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << (c.srgb ? " sRGB" : ""));
    std::vector<std::uint8_t> image(std::size_t{c.width} * c.height * 4u);
    std::uint32_t state = 12345u;
    for (std::uint8_t& byte : image) {
      // Unsigned arithmetic wraps, so the fixed seed gives the same image on every run. The top
      // byte is taken because the low bits of such a generator repeat after short periods.
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::vector<std::uint8_t> chain = Chain(image, c.width, c.height, c.srgb);
    ASSERT_TRUE(std::equal(image.begin(), image.end(), chain.begin())) << "level 0";
    const std::uint32_t levels = MipLevelCount(c.width, c.height);
    // Mismatches are counted and checked once per image, since a message per channel would swamp
    // the log.
    std::size_t wrong = 0;
    for (std::uint32_t level = 1; level < levels; ++level) {
      const MipLevel above = MipLevelAt(c.width, c.height, level - 1);
      const MipLevel place = MipLevelAt(c.width, c.height, level);
      // Clamping matters once one side has reached 1: for a level one row high, 2 * y + 1 is 1 and
      // falls back to row 0, so that row is averaged with itself. When an odd side above 1 is
      // halved, the last row or column is not read: 1031 becomes 515, whose last texel reads
      // columns 1028 and 1029.
      auto at = [&](const MipLevel& l, std::uint32_t x, std::uint32_t y, int channel) {
        x = std::min(x, l.width - 1);
        y = std::min(y, l.height - 1);
        return int{chain[l.offset + (std::size_t{y} * l.width + x) * 4u + channel]};
      };
      for (std::uint32_t y = 0; y < place.height; ++y) {
        for (std::uint32_t x = 0; x < place.width; ++x) {
          for (int channel = 0; channel < 4; ++channel) {
            const int a = at(above, 2 * x, 2 * y, channel),
                      b = at(above, 2 * x + 1, 2 * y, channel);
            const int d = at(above, 2 * x, 2 * y + 1, channel);
            const int e = at(above, 2 * x + 1, 2 * y + 1, channel);
            const int got = at(place, x, y, channel);
            // Alpha takes the integer path even in sRGB images. Adding 2 before dividing by 4
            // rounds to nearest with halves up.
            if (!c.srgb || channel == 3) {
              wrong += got != (2 + a + b + d + e) / 4;
              continue;
            }
            const double linear =
                (SrgbToLinear(a) + SrgbToLinear(b) + SrgbToLinear(d) + SrgbToLinear(e)) / 4.0;
            const double error = std::abs(SrgbToLinear(got) - linear);
            // The nearest byte, or a neighbour within the encode table's 16-bit step.
            const bool nearest =
                (got == 0 || error <= std::abs(SrgbToLinear(got - 1) - linear) + 1.0 / 65535.0) &&
                (got == 255 || error <= std::abs(SrgbToLinear(got + 1) - linear) + 1.0 / 65535.0);
            wrong += !nearest;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Levels placed with padded rows and gaps between them (a linear image's layout) hold the same
// texels as the packed chain, and nothing is written into the padding.
TEST(MipChain, PlacedLevelsHoldThePackedChainsTexelsAndLeaveThePaddingAlone) {
  struct Case {
    std::uint32_t width, height;
    std::size_t padding;  // extra bytes at the end of every row
    std::size_t gap;      // extra bytes between levels
    bool srgb;
  };
  const Case cases[] = {
      {7, 5, 4, 12, false}, {64, 64, 0, 64, true}, {600, 300, 60, 256, true}, {1, 9, 12, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " padding " << c.padding);
    std::vector<std::uint8_t> image(std::size_t{c.width} * c.height * 4u);
    // 37 is odd, so the low byte takes all 256 values before repeating, and texels copied from a
    // slightly wrong offset would differ.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37u);
    const std::vector<std::uint8_t> packed = Chain(image, c.width, c.height, c.srgb);
    const std::uint32_t levels = MipLevelCount(c.width, c.height);
    std::vector<MipPlacement> places(levels);
    std::size_t bytes = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
      const MipLevel at = MipLevelAt(c.width, c.height, level);
      // For 7 x 5 with padding 4 and gap 12, rows are 32 bytes apart and level 1 starts at 5 * 32
      // + 12 = 172.
      places[level] = {bytes, std::size_t{at.width} * 4u + c.padding};
      bytes += places[level].rowPitch * at.height + c.gap;
    }
    std::vector<std::uint8_t> placed(bytes, 0xCD);
    BuildMipChainInto(image.data(), c.width, c.height, c.srgb, placed.data(), places.data(),
                      levels);
    std::size_t wrong = 0;
    std::size_t written = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
      const MipLevel at = MipLevelAt(c.width, c.height, level);
      for (std::uint32_t y = 0; y < at.height; ++y) {
        const std::size_t row = places[level].offset + y * places[level].rowPitch;
        for (std::size_t i = 0; i < std::size_t{at.width} * 4u; ++i) {
          wrong += placed[row + i] != packed[at.offset + (std::size_t{y} * at.width * 4u) + i];
          placed[row + i] = 0xCD;  // so that only untouched padding is left below
          ++written;
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    // Shows that the loops compared as many bytes as the packed chain holds, so no level was left
    // out.
    EXPECT_EQ(written, packed.size());
    EXPECT_TRUE(std::all_of(placed.begin(), placed.end(), [](std::uint8_t b) { return b == 0xCD; }))
        << "padding was written";
  }
}

TEST(MipChain, AOneTexelWideColumnHalvesOnlyItsHeight) {
  std::vector<std::uint8_t> image;
  for (const int value : {0, 4, 8, 12})
    image.insert(image.end(), 4, static_cast<std::uint8_t>(value));
  const std::vector<std::uint8_t> chain = Chain(image, 1, 4, false);
  ASSERT_EQ(chain.size(), (4u + 2u + 1u) * 4u);
  const std::uint8_t expected[] = {2, 10, 6};  // (0,4), (8,12), then (2,10)
  // Level 0 takes 16 bytes, so the three smaller texels follow from there: two of level 1, then
  // one of level 2.
  for (std::size_t texel = 0; texel < 3; ++texel) {
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(chain[16 + texel * 4 + c], expected[texel]);
  }
}

}  // namespace
}  // namespace game::detail
