/*
 * Matches the leading bytes against each format's signature and hands the whole buffer to that
 * format's library, which parses the header. ReadImageHeaderSize zeroes both outputs first, and a
 * helper writes them only after its read has succeeded, so a false result leaves them at 0. The
 * PNG and JPEG helpers create and free their own decoder handle on each call.
 */
#include "image_header.h"

#include <spng.h>
#include <turbojpeg.h>

#include <cstring>

#include "decoder_libraries.h"

namespace game::detail {
namespace {

bool StartsWith(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t at,
                std::size_t length) {
  // The size test runs first so memcmp stays inside the buffer: "WEBP" at 8 needs 12 bytes.
  return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

bool PngSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width,
             std::uint32_t& height) {
  spng_ctx* context = spng_ctx_new(0);
  if (context == nullptr) return false;
  spng_ihdr header{};
  const bool read =
      spng_set_png_buffer(context, bytes, size) == 0 && spng_get_ihdr(context, &header) == 0;
  // Freed before the result is tested, so both outcomes release it; header is a local copy.
  spng_ctx_free(context);
  if (!read) return false;
  width = header.width;
  height = header.height;
  return true;
}

bool JpegSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width,
              std::uint32_t& height) {
  // unsigned long is 32 bits on Windows, where the cast below would cut a larger size short.
  if (size > 0xFFFFFFFFu) return false;
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) return false;
  int w = 0;
  int h = 0;
  int subsampling = 0;
  int colorspace = 0;
  const bool read = tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(size), &w, &h,
                                        &subsampling, &colorspace) == 0;
  tjDestroy(handle);
  if (!read || w <= 0 || h <= 0) return false;
  width = static_cast<std::uint32_t>(w);
  height = static_cast<std::uint32_t>(h);
  return true;
}

bool WebpSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width,
              std::uint32_t& height) {
  // Without libwebp the size stays unknown, as for any header that does not read; the decode
  // refuses the image in turn, naming the library.
  const WebpFunctions* webp = nullptr;
  if (!WebpDecoder(webp).Ok()) return false;
  int w = 0;
  int h = 0;
  // Here 0 means failure, the reverse of the spng and TurboJPEG calls above.
  if (webp->getInfo(bytes, size, &w, &h) == 0 || w <= 0 || h <= 0) return false;
  width = static_cast<std::uint32_t>(w);
  height = static_cast<std::uint32_t>(h);
  return true;
}

}  // namespace

bool ReadImageHeaderSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width,
                         std::uint32_t& height) {
  width = height = 0;
  if (bytes == nullptr) return false;
  if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 0, 8))
    return PngSize(bytes, size, width, height);
  if (StartsWith(bytes, size, "\xFF\xD8\xFF", 0, 3)) return JpegSize(bytes, size, width, height);
  // RIFF also holds WAV and AVI, so the form type at byte 8 decides; bytes 4 to 7 are a length.
  if (StartsWith(bytes, size, "RIFF", 0, 4) && StartsWith(bytes, size, "WEBP", 8, 4)) {
    return WebpSize(bytes, size, width, height);
  }
  return false;
}

}  // namespace game::detail
