// Small images for the decoder tests, made in memory by the encoders of the libraries the library
// decodes with (libspng, TurboJPEG, libwebp), so that no binary fixture is needed.
#pragma once

#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace game::detail::testing_images {

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom
};

// Every channel different across pixels and from each other. Values stay below 192, so that the
// 16-bit encoding below keeps its low byte distinct from its high one.
inline Pixels Pattern(std::uint32_t width, std::uint32_t height) {
  Pixels p{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      p.rgba.push_back(static_cast<std::uint8_t>((x * 37 + y * 11) % 192));
      p.rgba.push_back(static_cast<std::uint8_t>((x * 5 + y * 29 + 7) % 192));
      p.rgba.push_back(static_cast<std::uint8_t>(((x + y) * 13 + 50) % 192));
      p.rgba.push_back(static_cast<std::uint8_t>((191 - x * 3 - y) % 192));
    }
  }
  return p;
}

inline Pixels Solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                    std::uint8_t b) {
  Pixels p{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
  return p;
}

enum class PngKind { kRgba8, kRgb8, kRgba16, kGray16, kPalette };

// The 16-bit kinds store each 8-bit value v as v * 257 + 64: every 16-to-8-bit reduction (the
// high byte, truncating or rounding scales) gives v back, while the low byte differs from v, so
// a decoder that took the wrong byte is seen. kPalette takes the first 256 distinct colours and
// carries their alpha in tRNS.
inline std::vector<std::uint8_t> EncodePng(const Pixels& p, PngKind kind, bool interlaced = false) {
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = p.width;
  header.height = p.height;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  std::vector<std::uint8_t> raw;
  spng_plte palette{};
  spng_trns transparency{};
  const std::size_t count = std::size_t{p.width} * p.height;
  auto push16 = [&raw](std::uint8_t v) {
    const auto value = static_cast<std::uint16_t>(v * 257 + 64);
    raw.insert(raw.end(), {static_cast<std::uint8_t>(value & 0xFF),  // host order (little)
                           static_cast<std::uint8_t>(value >> 8)});
  };
  switch (kind) {
    case PngKind::kRgba8:
      header.bit_depth = 8;
      header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
      raw = p.rgba;
      break;
    case PngKind::kRgb8:
      header.bit_depth = 8;
      header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
      for (std::size_t i = 0; i < count; ++i)
        raw.insert(raw.end(), p.rgba.begin() + static_cast<long>(i * 4),
                   p.rgba.begin() + static_cast<long>(i * 4 + 3));
      break;
    case PngKind::kRgba16:
      header.bit_depth = 16;
      header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
      for (std::uint8_t v : p.rgba) push16(v);
      break;
    case PngKind::kGray16:
      header.bit_depth = 16;
      header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
      for (std::size_t i = 0; i < count; ++i) push16(p.rgba[i * 4]);
      break;
    case PngKind::kPalette: {
      header.bit_depth = 8;
      header.color_type = SPNG_COLOR_TYPE_INDEXED;
      std::vector<std::uint32_t> colours;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t colour = 0;
        for (int c = 0; c < 4; ++c)
          colour = colour << 8 | p.rgba[i * 4 + static_cast<std::size_t>(c)];
        std::size_t index = 0;
        while (index < colours.size() && colours[index] != colour) ++index;
        if (index == colours.size()) {
          if (colours.size() == 256) std::abort();  // the fixture has too many colours
          colours.push_back(colour);
          palette.entries[index] = {p.rgba[i * 4], p.rgba[i * 4 + 1], p.rgba[i * 4 + 2], 0};
          transparency.type3_alpha[index] = p.rgba[i * 4 + 3];
        }
        raw.push_back(static_cast<std::uint8_t>(index));
      }
      palette.n_entries = static_cast<std::uint32_t>(colours.size());
      transparency.n_type3_entries = static_cast<std::uint32_t>(colours.size());
      break;
    }
  }
  spng_set_ihdr(context, &header);
  if (kind == PngKind::kPalette) {  // after the header, which says they may be there
    spng_set_plte(context, &palette);
    spng_set_trns(context, &transparency);
  }
  std::vector<std::uint8_t> png;
  if (spng_encode_image(context, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t size = 0;
    int error = 0;
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(context, &size, &error));
    if (buffer != nullptr) png.assign(buffer, buffer + size);
    std::free(buffer);
  }
  spng_ctx_free(context);
  return png;
}

// With cmyk the four bytes of each pixel are taken for C, M, Y, K (Adobe's inverted convention,
// 255 no ink) and written as a YCCK JPEG.
inline std::vector<std::uint8_t> EncodeJpeg(const Pixels& p, int quality = 95,
                                            bool progressive = false, bool cmyk = false) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> jpeg;
  if (tjCompress2(handle, p.rgba.data(), static_cast<int>(p.width), 0, static_cast<int>(p.height),
                  cmyk ? TJPF_CMYK : TJPF_RGBA, &buffer, &size, TJSAMP_444, quality,
                  progressive ? TJFLAG_PROGRESSIVE : 0) == 0) {
    jpeg.assign(buffer, buffer + size);
  }
  tjFree(buffer);
  tjDestroy(handle);
  return jpeg;
}

inline std::vector<std::uint8_t> EncodeWebp(const Pixels& p, bool lossless) {
  std::uint8_t* buffer = nullptr;
  const int stride = static_cast<int>(p.width * 4);
  const std::size_t size = lossless
                               ? WebPEncodeLosslessRGBA(p.rgba.data(), static_cast<int>(p.width),
                                                        static_cast<int>(p.height), stride, &buffer)
                               : WebPEncodeRGBA(p.rgba.data(), static_cast<int>(p.width),
                                                static_cast<int>(p.height), stride, 95.0F, &buffer);
  std::vector<std::uint8_t> webp(buffer, buffer + size);
  WebPFree(buffer);
  return webp;
}

}  // namespace game::detail::testing_images
