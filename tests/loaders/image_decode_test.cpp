#include "image_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "model_fixture.h"

namespace game::detail {
namespace {

using testing_images::EncodeJpeg;
using testing_images::EncodePng;
using testing_images::EncodeWebp;
using testing_images::Pattern;
using testing_images::Pixels;
using testing_images::PngKind;
using testing_images::Solid;
using testing_models::PngHeaderClaiming;
using testing_models::TinyPng;

// The reference result of scaling down: each pixel the rounded mean of its factor x factor block,
// the blocks at the right and bottom edges cut short.
Pixels BoxReduced(const Pixels& p, std::uint32_t factor) {
  Pixels out{(p.width + factor - 1) / factor, (p.height + factor - 1) / factor, {}};
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      for (std::uint32_t c = 0; c < 4; ++c) {
        std::uint32_t sum = 0;
        std::uint32_t count = 0;
        for (std::uint32_t y = oy * factor; y < std::min(p.height, (oy + 1) * factor); ++y) {
          for (std::uint32_t x = ox * factor; x < std::min(p.width, (ox + 1) * factor); ++x) {
            sum += p.rgba[(std::size_t{y} * p.width + x) * 4 + c];
            ++count;
          }
        }
        out.rgba.push_back(static_cast<std::uint8_t>((sum + count / 2) / count));
      }
    }
  }
  return out;
}

// The largest difference of any channel, or 256 when the sizes differ.
int MaxDifference(const ImageData& image, const Pixels& expected) {
  if (image.width != expected.width || image.height != expected.height ||
      image.rgba.size() != expected.rgba.size()) {
    return 256;
  }
  int worst = 0;
  for (std::size_t i = 0; i < image.rgba.size(); ++i)
    worst = std::max(worst, std::abs(int{image.rgba[i]} - int{expected.rgba[i]}));
  return worst;
}

Pixels Opaque(Pixels p) {
  for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  return p;
}

Pixels GrayOf(const Pixels& p) {
  Pixels out = p;
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i + 1] = out.rgba[i + 2] = out.rgba[i];
    out.rgba[i + 3] = 255;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Each format and PNG colour type decodes to the RGBA8 it holds.

struct FormatCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  Pixels expected;
  int tolerance;  // 0 for lossless formats
  const char* format;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const Pixels kPattern = Pattern(7, 5);  // odd sides: no row or column lines up by luck
const Pixels kSmall = Pattern(5, 3);    // few enough colours for a palette

std::vector<FormatCase> FormatCases() {
  return {
      {"PngRgba8", [] { return EncodePng(kPattern, PngKind::kRgba8); }, kPattern, 0, "PNG"},
      {"PngRgba8Interlaced", [] { return EncodePng(kPattern, PngKind::kRgba8, true); }, kPattern, 0,
       "PNG"},
      {"PngRgb8GetsOpaqueAlpha", [] { return EncodePng(kPattern, PngKind::kRgb8); },
       Opaque(kPattern), 0, "PNG"},
      {"PngRgba16", [] { return EncodePng(kPattern, PngKind::kRgba16); }, kPattern, 0, "PNG"},
      {"PngRgba16Interlaced", [] { return EncodePng(kPattern, PngKind::kRgba16, true); }, kPattern,
       0, "PNG"},
      {"PngGray16", [] { return EncodePng(kPattern, PngKind::kGray16); }, GrayOf(kPattern), 0,
       "PNG"},
      {"PngPaletteWithTransparency", [] { return EncodePng(kSmall, PngKind::kPalette); }, kSmall, 0,
       "PNG"},
      {"TheTinyPngFixture", [] { return TinyPng(); },
       Pixels{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}}, 0,
       "PNG"},
      {"JpegBaseline", [] { return EncodeJpeg(Solid(16, 8, 200, 120, 40), 95); },
       Solid(16, 8, 200, 120, 40), 3, "JPEG"},
      {"JpegProgressive", [] { return EncodeJpeg(Solid(16, 8, 30, 90, 210), 95, true); },
       Solid(16, 8, 30, 90, 210), 3, "JPEG"},
      // C, M, Y, K stored 255, 128, 0, 255 (inverted): no cyan, half magenta, full yellow, no
      // black.
      {"JpegCmyk", [] { return EncodeJpeg(Solid(16, 8, 255, 128, 0), 95, false, true); },
       Solid(16, 8, 255, 128, 0), 4, "JPEG"},
      {"JpegCmykWithBlack",
       [] {
         Pixels p = Solid(16, 8, 255, 255, 255);
         for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 102;  // K at 60 %
         return EncodeJpeg(p, 95, false, true);
       },
       Solid(16, 8, 102, 102, 102), 4, "JPEG"},
      {"WebpLossless", [] { return EncodeWebp(kPattern, true); }, kPattern, 0, "WebP"},
      {"WebpLossy", [] { return EncodeWebp(Solid(16, 8, 200, 120, 40), false); },
       Solid(16, 8, 200, 120, 40), 4, "WebP"},
  };
}

class ImageFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(ImageFormatTest, DecodesToItsPixels) {
  const std::vector<std::uint8_t> bytes = GetParam().bytes();
  ASSERT_FALSE(bytes.empty()) << "the fixture did not encode";
  ImageData image;
  SourceImage source;
  const Status status = DecodeImage(bytes.data(), bytes.size(), ImageLimits{}, image, &source);
  ASSERT_EQ(ReasonName(status.reason), std::string(ReasonName(Reason::kNone))) << status.detail;
  EXPECT_STREQ(source.format, GetParam().format);
  EXPECT_EQ(source.width, GetParam().expected.width);
  EXPECT_EQ(source.height, GetParam().expected.height);
  EXPECT_LE(MaxDifference(image, GetParam().expected), GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageFormatTest, testing::ValuesIn(FormatCases()),
                         [](const testing::TestParamInfo<FormatCase>& param) {
                           return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// An image over the limits is scaled down by a power of two as it decodes, each path of each
// decoder to the same box filter (libwebp's own rescaler is checked on a solid colour).

struct ScaleCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  ImageLimits limits;
  Pixels expected;  // the reduced image
  int tolerance;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

ImageLimits Limits(std::uint32_t maxDimension, std::uint64_t maxPixels = 1u << 20) {
  ImageLimits limits;
  limits.maxDimension = maxDimension;
  limits.maxPixels = maxPixels;
  return limits;
}

const Pixels kWide = Pattern(8, 4);
const Pixels kOdd = Pattern(5, 3);
const Pixels kSquare = Pattern(100, 100);

std::vector<ScaleCase> ScaleCases() {
  return {
      {"PngRowsStreamed", [] { return EncodePng(kWide, PngKind::kRgba8); }, Limits(4),
       BoxReduced(kWide, 2), 0},
      {"PngOddSidesKeepTheirEdges", [] { return EncodePng(kOdd, PngKind::kRgba8); }, Limits(2),
       BoxReduced(kOdd, 4), 0},
      {"PngOverThePixelCap", [] { return EncodePng(kSquare, PngKind::kRgba8); }, Limits(100, 1000),
       BoxReduced(kSquare, 4), 0},  // 50 x 50 is still 2500 pixels
      {"Png16BitRowsStreamed", [] { return EncodePng(kWide, PngKind::kRgba16); }, Limits(4),
       BoxReduced(kWide, 2), 0},
      {"PngInterlacedReducedInPlace", [] { return EncodePng(kOdd, PngKind::kRgba8, true); },
       Limits(2), BoxReduced(kOdd, 4), 0},
      {"JpegScaledByTheDecoder", [] { return EncodeJpeg(Solid(64, 32, 200, 120, 40)); }, Limits(16),
       Solid(16, 8, 200, 120, 40), 3},
      {"JpegPastOneEighthReducedInPlace", [] { return EncodeJpeg(Solid(64, 32, 200, 120, 40)); },
       Limits(2), Solid(2, 1, 200, 120, 40), 3},
      {"WebpRescaled", [] { return EncodeWebp(Solid(64, 32, 30, 90, 210), true); }, Limits(16),
       Solid(16, 8, 30, 90, 210), 1},
  };
}

class ImageScaleTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ImageScaleTest, FitsTheLimitsAsABoxFilter) {
  const std::vector<std::uint8_t> bytes = GetParam().bytes();
  ASSERT_FALSE(bytes.empty()) << "the fixture did not encode";
  ImageData image;
  SourceImage source;
  const Status status = DecodeImage(bytes.data(), bytes.size(), GetParam().limits, image, &source);
  ASSERT_EQ(ReasonName(status.reason), std::string(ReasonName(Reason::kNone))) << status.detail;
  EXPECT_EQ(image.width, GetParam().expected.width);
  EXPECT_EQ(image.height, GetParam().expected.height);
  EXPECT_GT(source.width, image.width);  // the source's own size is reported
  EXPECT_EQ(image.rgba.capacity(), image.rgba.size()) << "the full-size buffer was kept";
  EXPECT_LE(MaxDifference(image, GetParam().expected), GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Limits, ImageScaleTest, testing::ValuesIn(ScaleCases()),
                         [](const testing::TestParamInfo<ScaleCase>& param) {
                           return std::string(param.param.name);
                         });

struct FactorCase {
  std::uint32_t width, height;
  ImageLimits limits;
  std::uint32_t factor;
};

TEST(ImageScaleFactor, IsTheSmallestPowerOfTwoThatFits) {
  const FactorCase cases[] = {
      {4096, 4096, ImageLimits{}, 1},             // exactly the pixel cap
      {8192, 2048, ImageLimits{}, 1},             // exactly the side cap, within the pixel cap
      {8193, 1, ImageLimits{}, 2},                // one over a side
      {4097, 4096, ImageLimits{}, 2},             // one row over the pixel cap
      {16384, 16384, ImageLimits{}, 4},           // the largest source accepted
      {16384, 16384, Limits(4096, 1u << 30), 4},  // a device's minimum limit
      {5, 3, Limits(2), 4},                       // rounding up: 5 / 2 is 3
      {1, 1, Limits(0), 0},                       // limits that admit nothing
      {1, 1, Limits(1, 0), 0},
  };
  for (const FactorCase& c : cases) {
    EXPECT_EQ(ImageScaleFactor(c.width, c.height, c.limits), c.factor)
        << c.width << "x" << c.height << " within " << c.limits.maxDimension << " a side, "
        << c.limits.maxPixels << " pixels";
  }
}

// ---------------------------------------------------------------------------------------------
// What is refused, and why; a refusal leaves no pixels behind.

struct RefusalCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  Reason reason;
  const char* detail;  // part of the detail text
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> Corrupted(std::vector<std::uint8_t> bytes, std::size_t at) {
  bytes.at(at) ^= 0x5A;
  return bytes;
}

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

std::vector<RefusalCase> RefusalCases() {
  return {
      {"Bitmap", [] { return std::vector<std::uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0}; },
       Reason::kModelBadImage, "not a PNG, JPEG or WebP"},
      {"PngClaimingHugeSides", [] { return PngHeaderClaiming(100000, 100000); },
       Reason::kModelImageTooLarge, "100000x100000"},
      {"PngOneOverTheSourceSide", [] { return PngHeaderClaiming(kMaxSourceImageDimension + 1, 1); },
       Reason::kModelImageTooLarge, "16385x1"},
      {"PngOverTheSourcePixels", [] { return PngHeaderClaiming(9000, 9000); },
       Reason::kModelImageTooLarge, "9000x9000"},
      // Within the source caps, a header alone is taken for a scale-down and fails as data.
      {"PngHeaderOnlyWithinTheSourceCaps", [] { return PngHeaderClaiming(8000, 8000); },
       Reason::kModelBadImage, "PNG"},
      {"PngTruncated", [] { return Truncated(EncodePng(kPattern, PngKind::kRgba8), 60); },
       Reason::kModelBadImage, "PNG"},
      {"PngDataCorrupted",
       [] {
         std::vector<std::uint8_t> png = EncodePng(kPattern, PngKind::kRgba8);
         // Inside the first IDAT's data (the signature and IHDR take 33 bytes, the chunk's own
         // length and type 8 more): its checksum no longer matches.
         return Corrupted(png, 33 + 8 + 4);
       },
       Reason::kModelBadImage, "PNG"},
      {"JpegStartMarkerOnly",
       [] {
         return std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF};
       },
       Reason::kModelBadImage, "JPEG"},
      {"JpegCutInItsHeaders", [] { return Truncated(EncodeJpeg(Solid(16, 8, 1, 2, 3)), 40); },
       Reason::kModelBadImage, "JPEG"},
      {"WebpCutShort", [] { return Truncated(EncodeWebp(kPattern, true), 20); },
       Reason::kModelBadImage, "WebP"},
      {"WebpGarbageBody",
       [] {
         std::vector<std::uint8_t> webp = EncodeWebp(kPattern, false);
         for (std::size_t i = 20; i < webp.size(); ++i) webp[i] = static_cast<std::uint8_t>(i * 7);
         return webp;
       },
       Reason::kModelBadImage, "WebP"},
  };
}

class ImageRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(ImageRefusalTest, SaysWhy) {
  const std::vector<std::uint8_t> bytes = GetParam().bytes();
  ImageData image;
  const Status status = DecodeImage(bytes.data(), bytes.size(), image);
  const std::string& detail = status.detail;
  EXPECT_EQ(ReasonName(status.reason), std::string(ReasonName(GetParam().reason))) << detail;
  EXPECT_NE(detail.find(GetParam().detail), std::string::npos) << detail;
  EXPECT_TRUE(image.rgba.empty());
  EXPECT_EQ(image.width, 0u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ImageRefusalTest, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& param) {
                           return std::string(param.param.name);
                         });

// The fuzzers' image seeds, made by another encoder (ImageMagick) than the fixtures above: each
// decodes at its own size, and its colours are not all one value.
TEST(ImageCorpus, EverySeedDecodes) {
  struct Seed {
    const char* file;
    std::uint32_t width, height;
    const char* format;
  };
  const Seed seeds[] = {
      {"gradient16.png", 24, 16, "PNG"},   {"interlaced.png", 24, 16, "PNG"},
      {"palette.png", 24, 16, "PNG"},      {"baseline.jpg", 32, 16, "JPEG"},
      {"progressive.jpg", 32, 16, "JPEG"}, {"cmyk.jpg", 32, 16, "JPEG"},
      {"lossless.webp", 32, 16, "WebP"},   {"lossy-alpha.webp", 32, 16, "WebP"},
  };
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.file);
    std::ifstream in(std::filesystem::path(GAME_TEST_CORPUS_DIR) / "images" / seed.file,
                     std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    ImageData image;
    SourceImage source;
    const Status status = DecodeImage(bytes.data(), bytes.size(), ImageLimits{}, image, &source);
    ASSERT_EQ(status.reason, Reason::kNone) << status.detail;
    EXPECT_STREQ(source.format, seed.format);
    EXPECT_EQ(image.width, seed.width);
    EXPECT_EQ(image.height, seed.height);
    EXPECT_NE(std::adjacent_find(image.rgba.begin(), image.rgba.end(), std::not_equal_to<>()),
              image.rgba.end());
  }
}

// A JPEG cut in its entropy-coded data still holds a whole image (the decoder fills the rest):
// it is kept, with the decoder's warning for the log.
TEST(ImageWarning, JpegCutInItsDataIsKeptWithTheWarning) {
  std::vector<std::uint8_t> jpeg = EncodeJpeg(Pattern(64, 64), 90);
  ASSERT_GT(jpeg.size(), 1000u);
  jpeg.resize(jpeg.size() * 2 / 3);
  ImageData image;
  SourceImage source;
  const Status status = DecodeImage(jpeg.data(), jpeg.size(), ImageLimits{}, image, &source);
  ASSERT_EQ(status.reason, Reason::kNone) << status.detail;
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.rgba.size(), 64u * 64u * 4u);
  EXPECT_NE(source.warning.find("JPEG"), std::string::npos) << source.warning;

  // A whole file has no warning.
  const std::vector<std::uint8_t> whole = EncodeJpeg(Pattern(64, 64), 90);
  ASSERT_EQ(DecodeImage(whole.data(), whole.size(), ImageLimits{}, image, &source).reason,
            Reason::kNone);
  EXPECT_EQ(source.warning, "");
}

TEST(ImageRefusal, NoBytesAtAll) {
  ImageData image;
  EXPECT_EQ(DecodeImage(nullptr, 0, image).reason, Reason::kModelBadImage);
  const std::uint8_t one = 0x89;
  EXPECT_EQ(DecodeImage(&one, 1, image).reason, Reason::kModelBadImage);
}

}  // namespace
}  // namespace game::detail
