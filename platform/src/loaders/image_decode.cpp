#include "image_decode.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "decoder_libraries.h"
#include "prefault.h"

namespace game::detail {
namespace {

enum class Format { kPng, kJpeg, kWebp, kUnknown };

const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

Format Sniff(const std::uint8_t* bytes, std::size_t size) {
  if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) return Format::kPng;
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Format::kJpeg;
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return Format::kWebp;
  return Format::kUnknown;
}

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool WithinSourceCaps(std::uint32_t width, std::uint32_t height) {
  return width <= kMaxSourceImageDimension && height <= kMaxSourceImageDimension &&
         std::uint64_t{width} * height <= kMaxSourceImagePixels;
}

std::uint32_t Scaled(std::uint32_t side, std::uint32_t factor) {
  return static_cast<std::uint32_t>((std::uint64_t{side} + factor - 1) / factor);
}

// Sizes the buffer the decoder writes into: the final one, so nothing is copied afterwards.
bool Allocate(ImageData& out, std::uint32_t width, std::uint32_t height) {
  try {
    ResizePrefaulted(out.rgba, std::size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.width = width;
  out.height = height;
  return true;
}

// Box-filters width x height RGBA8 pixels by factor in place, each result the rounded mean of
// the source pixels of its block (fewer at the right and bottom edges). Every result pixel lands
// at or before the first source pixel that any later block still reads, so one buffer serves.
void ReduceInPlace(ImageData& image, std::uint32_t factor) {
  const std::uint32_t width = image.width;
  const std::uint32_t height = image.height;
  const std::uint32_t outWidth = Scaled(width, factor);
  const std::uint32_t outHeight = Scaled(height, factor);
  std::uint8_t* pixels = image.rgba.data();
  for (std::uint32_t oy = 0; oy < outHeight; ++oy) {
    const std::uint32_t y0 = oy * factor;
    const std::uint32_t rows = std::min(factor, height - y0);
    for (std::uint32_t ox = 0; ox < outWidth; ++ox) {
      const std::uint32_t x0 = ox * factor;
      const std::uint32_t columns = std::min(factor, width - x0);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t y = y0; y < y0 + rows; ++y) {
        const std::uint8_t* row = pixels + (std::size_t{y} * width + x0) * 4;
        for (std::uint32_t x = 0; x < columns * 4; ++x) sum[x % 4] += row[x];
      }
      const std::uint64_t count = std::uint64_t{rows} * columns;
      std::uint8_t* target = pixels + (std::size_t{oy} * outWidth + ox) * 4;
      for (int c = 0; c < 4; ++c)
        target[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  image.width = outWidth;
  image.height = outHeight;
  image.rgba.resize(std::size_t{outWidth} * outHeight * 4);
  image.rgba.shrink_to_fit();
}

// ---- PNG -----------------------------------------------------------------------------------

struct SpngDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Ancillary chunks (text, ICC profiles) are cached by libspng; a file may not make it hold more.
constexpr std::size_t kPngChunkCacheBytes = 8u << 20;

Status DecodePng(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
                 ImageData& out, SourceImage& source) {
  std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(0));
  if (context == nullptr) return Failure(Reason::kOutOfMemory, "PNG decoder");
  spng_ctx* png = context.get();
  spng_set_image_limits(png, kMaxSourceImageDimension, kMaxSourceImageDimension);
  spng_set_chunk_limits(png, size, kPngChunkCacheBytes);
  spng_set_png_buffer(png, bytes, size);
  spng_ihdr header{};
  int error = spng_get_ihdr(png, &header);
  if (error != 0) {
    if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) {
      // libspng stops at its limit before handing the header out; the claim is read here so that
      // the log can say what it was.
      const std::uint32_t width =
          size >= 24 ? (std::uint32_t{bytes[16]} << 24 | std::uint32_t{bytes[17]} << 16 |
                        std::uint32_t{bytes[18]} << 8 | bytes[19])
                     : 0;
      const std::uint32_t height =
          size >= 24 ? (std::uint32_t{bytes[20]} << 24 | std::uint32_t{bytes[21]} << 16 |
                        std::uint32_t{bytes[22]} << 8 | bytes[23])
                     : 0;
      source.width = width;
      source.height = height;
      return Failure(Reason::kModelImageTooLarge, "PNG of " + SizeText(width, height));
    }
    return Failure(Reason::kModelBadImage, std::string("PNG: ") + spng_strerror(error));
  }
  source.width = header.width;
  source.height = header.height;
  if (!WithinSourceCaps(header.width, header.height)) {
    return Failure(Reason::kModelImageTooLarge, "PNG of " + SizeText(header.width, header.height));
  }
  const std::uint32_t factor = ImageScaleFactor(header.width, header.height, limits);
  if (factor == 0) return Failure(Reason::kModelImageTooLarge, "no size fits the limits");
  const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;

  if (factor == 1 || interlaced) {
    // Straight into the final buffer. An interlaced image delivers its rows in seven passes, so
    // one that must shrink is decoded whole and reduced in place.
    if (!Allocate(out, header.width, header.height))
      return Failure(Reason::kOutOfMemory, "PNG of " + SizeText(header.width, header.height));
    error =
        spng_decode_image(png, out.rgba.data(), out.rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (error != 0) {
      return Failure(Reason::kModelBadImage, std::string("PNG: ") + spng_strerror(error));
    }
    if (factor > 1) ReduceInPlace(out, factor);
    return Success();
  }

  // Row by row into a line of sums, each finished line of blocks written to the final buffer:
  // the full-size image never exists.
  const std::uint32_t outWidth = Scaled(header.width, factor);
  const std::uint32_t outHeight = Scaled(header.height, factor);
  std::vector<std::uint8_t> row;
  std::vector<std::uint32_t> sums;
  try {
    row.resize(std::size_t{header.width} * 4);
    sums.assign(std::size_t{outWidth} * 4, 0);
  } catch (const std::bad_alloc&) {
    return Failure(Reason::kOutOfMemory, "PNG row buffers");
  }
  if (!Allocate(out, outWidth, outHeight))
    return Failure(Reason::kOutOfMemory, "PNG of " + SizeText(outWidth, outHeight));
  error = spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA8,
                            SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  if (error != 0) {
    return Failure(Reason::kModelBadImage, std::string("PNG: ") + spng_strerror(error));
  }
  for (std::uint32_t y = 0; y < header.height; ++y) {
    error = spng_decode_row(png, row.data(), row.size());
    if (error != 0 && !(error == SPNG_EOI && y + 1 == header.height)) {
      return Failure(Reason::kModelBadImage, std::string("PNG: ") + spng_strerror(error));
    }
    for (std::uint32_t x = 0; x < header.width; ++x) {
      std::uint32_t* sum = &sums[std::size_t{x / factor} * 4];
      const std::uint8_t* pixel = &row[std::size_t{x} * 4];
      for (int c = 0; c < 4; ++c) sum[c] += pixel[c];
    }
    if ((y + 1) % factor != 0 && y + 1 != header.height) continue;
    const std::uint32_t rows = y % factor + 1;
    std::uint8_t* target = out.rgba.data() + std::size_t{y / factor} * outWidth * 4;
    for (std::uint32_t ox = 0; ox < outWidth; ++ox) {
      const std::uint32_t columns = std::min(factor, header.width - ox * factor);
      const std::uint32_t count = rows * columns;
      for (int c = 0; c < 4; ++c) {
        std::uint32_t& sum = sums[std::size_t{ox} * 4 + static_cast<std::size_t>(c)];
        target[std::size_t{ox} * 4 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((sum + count / 2) / count);
        sum = 0;
      }
    }
  }
  return Success();
}

// ---- JPEG ----------------------------------------------------------------------------------

struct TurboDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// CMYK as Adobe applications store it (inverted: 255 is no ink), which is what nearly every
// four-channel JPEG holds: each colour is its channel scaled by the black one, as a naive
// conversion without a colour profile does.
void CmykToRgbaInPlace(ImageData& image) {
  std::uint8_t* pixel = image.rgba.data();
  for (std::size_t i = 0; i < image.rgba.size(); i += 4, pixel += 4) {
    const std::uint32_t k = pixel[3];
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>((pixel[c] * k + 127) / 255);
    pixel[3] = 255;
  }
}

// TurboJPEG scales by 1/2, 1/4 and 1/8 inside the inverse DCT, at a fraction of a full decode's
// cost; a larger factor takes the rest by reducing the 1/8 result.
constexpr std::uint32_t kMaxJpegScaleDenominator = 8;

Status DecodeJpeg(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
                  ImageData& out, SourceImage& source) {
  std::unique_ptr<void, TurboDeleter> handle(tjInitDecompress());
  if (handle == nullptr) return Failure(Reason::kOutOfMemory, "JPEG decoder");
  // The API takes a non-const pointer in this version but does not write through it.
  auto* input = const_cast<unsigned char*>(bytes);
  const auto length = static_cast<unsigned long>(size);
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), input, length, &width, &height, &subsampling,
                          &colorspace) != 0) {
    return Failure(Reason::kModelBadImage, std::string("JPEG: ") + tjGetErrorStr2(handle.get()));
  }
  if (width <= 0 || height <= 0) return Failure(Reason::kModelBadImage, "JPEG without pixels");
  source.width = static_cast<std::uint32_t>(width);
  source.height = static_cast<std::uint32_t>(height);
  if (!WithinSourceCaps(source.width, source.height))
    return Failure(Reason::kModelImageTooLarge, "JPEG of " + SizeText(source.width, source.height));
  const std::uint32_t factor = ImageScaleFactor(source.width, source.height, limits);
  if (factor == 0) return Failure(Reason::kModelImageTooLarge, "no size fits the limits");
  const std::uint32_t denominator = std::min(factor, kMaxJpegScaleDenominator);
  const std::uint32_t decodedWidth = Scaled(source.width, denominator);
  const std::uint32_t decodedHeight = Scaled(source.height, denominator);
  if (!Allocate(out, decodedWidth, decodedHeight))
    return Failure(Reason::kOutOfMemory, "JPEG of " + SizeText(decodedWidth, decodedHeight));
  // Four-channel JPEGs (print workflows) cannot be turned into RGB by the library; they come out
  // as CMYK, four bytes a pixel like RGBA, and are converted in place below.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  // TJFLAG_LIMITSCANS: a progressive file of thousands of tiny scans costs minutes otherwise.
  if (tjDecompress2(handle.get(), input, length, out.rgba.data(), static_cast<int>(decodedWidth), 0,
                    static_cast<int>(decodedHeight), cmyk ? TJPF_CMYK : TJPF_RGBA,
                    TJFLAG_LIMITSCANS) != 0) {
    const std::string message = tjGetErrorStr2(handle.get());
    // A warning (extraneous bytes, a premature end) leaves a whole image behind: kept, and said.
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING) {
      out = ImageData{};
      return Failure(Reason::kModelBadImage, "JPEG: " + message);
    }
    source.warning = "JPEG: " + message;
  }
  if (cmyk) CmykToRgbaInPlace(out);
  if (factor > denominator) ReduceInPlace(out, factor / denominator);
  return Success();
}

// ---- WebP ----------------------------------------------------------------------------------

const char* WebpStatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "data truncated";
    default:
      return "decode failed";
  }
}

Status DecodeWebp(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
                  ImageData& out, SourceImage& source) {
  const WebpFunctions* webp = nullptr;
  GAME_RETURN_IF_FAILED(WebpDecoder(webp));
  WebPDecoderConfig config;
  if (webp->initDecoderConfig(&config, WEBP_DECODER_ABI_VERSION) == 0)
    return Failure(Reason::kModelBadImage, "WebP decoder version mismatch");
  VP8StatusCode status = webp->getFeatures(bytes, size, &config.input, WEBP_DECODER_ABI_VERSION);
  if (status != VP8_STATUS_OK)
    return Failure(Reason::kModelBadImage, std::string("WebP: ") + WebpStatusText(status));
  if (config.input.has_animation != 0) return Failure(Reason::kModelBadImage, "WebP: animated");
  if (config.input.width <= 0 || config.input.height <= 0)
    return Failure(Reason::kModelBadImage, "WebP without pixels");
  source.width = static_cast<std::uint32_t>(config.input.width);
  source.height = static_cast<std::uint32_t>(config.input.height);
  if (!WithinSourceCaps(source.width, source.height))
    return Failure(Reason::kModelImageTooLarge, "WebP of " + SizeText(source.width, source.height));
  const std::uint32_t factor = ImageScaleFactor(source.width, source.height, limits);
  if (factor == 0) return Failure(Reason::kModelImageTooLarge, "no size fits the limits");
  const std::uint32_t width = Scaled(source.width, factor);
  const std::uint32_t height = Scaled(source.height, factor);
  if (!Allocate(out, width, height))
    return Failure(Reason::kOutOfMemory, "WebP of " + SizeText(width, height));
  if (factor > 1) {
    // libwebp's own rescaler works on the decoded rows as they come, into the final buffer.
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(width);
    config.options.scaled_height = static_cast<int>(height);
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.rgba.data();
  config.output.u.RGBA.stride = static_cast<int>(width * 4);
  config.output.u.RGBA.size = out.rgba.size();
  status = webp->decode(bytes, size, &config);
  webp->freeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    out = ImageData{};
    return Failure(Reason::kModelBadImage, std::string("WebP: ") + WebpStatusText(status));
  }
  return Success();
}

}  // namespace

std::uint32_t ImageScaleFactor(std::uint32_t width, std::uint32_t height,
                               const ImageLimits& limits) {
  if (limits.maxDimension == 0 || limits.maxPixels == 0) return 0;
  for (std::uint32_t factor = 1; factor != 0; factor <<= 1) {
    const std::uint32_t w = Scaled(width, factor);
    const std::uint32_t h = Scaled(height, factor);
    if (w <= limits.maxDimension && h <= limits.maxDimension &&
        std::uint64_t{w} * h <= limits.maxPixels) {
      return factor;
    }
  }
  return 0;
}

Status DecodeImage(const std::uint8_t* bytes, std::size_t size, const ImageLimits& limits,
                   ImageData& out, SourceImage* source) {
  out = ImageData{};
  SourceImage ignored;
  SourceImage& found = source != nullptr ? *source : ignored;
  found = SourceImage{};
  if (bytes == nullptr || size == 0) return Failure(Reason::kModelBadImage, "no image data");
  // TurboJPEG takes an unsigned long and libwebp a size_t; libspng reads any size. The cap of any
  // file the loader reads is far below either.
  if (size > static_cast<std::size_t>(INT_MAX))
    return Failure(Reason::kModelImageTooLarge, "image data too long");
  Status status;
  switch (Sniff(bytes, size)) {
    case Format::kPng:
      found.format = "PNG";
      status = DecodePng(bytes, size, limits, out, found);
      break;
    case Format::kJpeg:
      found.format = "JPEG";
      status = DecodeJpeg(bytes, size, limits, out, found);
      break;
    case Format::kWebp:
      found.format = "WebP";
      status = DecodeWebp(bytes, size, limits, out, found);
      break;
    case Format::kUnknown:
      return Failure(Reason::kModelBadImage, "not a PNG, JPEG or WebP image");
  }
  if (!status.Ok()) out = ImageData{};
  return status;
}

Status DecodeImage(const std::uint8_t* bytes, std::size_t size, ImageData& out) {
  return DecodeImage(bytes, size, ImageLimits{}, out, nullptr);
}

}  // namespace game::detail
