#include "image_decode.h"

#include <climits>
#include <cstring>

#include "model_loader.h"

// stb_image is compiled here with our own limits and kept static, so tinygltf's copy (linked from
// the system) and ours never meet.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
// stb_image's own cap stays well above ours, so that a header claiming a huge size is read and
// reported as too large (by the check below) rather than as undecodable.
#define STBI_MAX_DIMENSIONS (1 << 20)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace game::detail {
namespace {

std::uint32_t BigEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool IsPng(const std::uint8_t* bytes, std::size_t size) {
  return size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0;
}

// stb_image 2.27 copies a first IDAT chunk of zero bytes into a buffer it has not allocated yet
// (a null pointer; found by fuzzing). Such a PNG is legal but pointless, and is refused.
bool PngFirstDataChunkEmpty(const std::uint8_t* bytes, std::size_t size) {
  std::size_t at = 8;
  while (at + 8 <= size) {
    const std::uint32_t length = BigEndian(bytes + at, 4);
    if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) return length == 0;
    if (length > size - at - 8) return false;
    at += 12 + static_cast<std::size_t>(length);
  }
  return false;
}

// The size a PNG or JPEG header claims, read before stb_image sees it: stb refuses very large
// claims itself, but only as "unknown image type", and the caller deserves the real reason.
bool ClaimedSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width,
                 std::uint32_t& height) {
  if (size >= 24 && IsPng(bytes, size) && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
    width = BigEndian(bytes + 16, 4);
    height = BigEndian(bytes + 20, 4);
    return true;
  }
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (bytes[at] != 0xFF) return false;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = BigEndian(bytes + at + 2, 2);
    const bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      if (at + 9 > size) return false;
      height = BigEndian(bytes + at + 5, 2);
      width = BigEndian(bytes + at + 7, 2);
      return true;
    }
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

// stb_image 2.27 trusts the symbol counts of a JPEG Huffman table: more than 256 symbols in one
// table write past the decoder's tables on the heap (found by fuzzing; later stb versions check
// it). Every byte pair that stb could take for a DHT marker is read here the way stb reads it,
// and any table with more than 256 symbols refuses the image.
bool JpegHuffmanTablesFit(const std::uint8_t* bytes, std::size_t size) {
  const auto byteAt = [&](std::size_t at) -> std::uint32_t {
    return at < size ? bytes[at] : 0u;
  };  // stb reads 0 past the end
  for (std::size_t marker = 0; marker + 1 < size; ++marker) {
    if (bytes[marker] != 0xFF || bytes[marker + 1] != 0xC4) continue;
    std::size_t at = marker + 2;
    long remaining = static_cast<long>(byteAt(at) << 8 | byteAt(at + 1)) - 2;
    at += 2;
    while (remaining > 0 && at < size) {
      ++at;  // table class and index
      std::uint32_t symbols = 0;
      for (int i = 0; i < 16; ++i) symbols += byteAt(at++);
      if (symbols > 256) return false;
      at += symbols;
      remaining -= 17 + static_cast<long>(symbols);
    }
  }
  return true;
}

bool WithinCaps(std::uint64_t width, std::uint64_t height) {
  return width <= kMaxImageDimension && height <= kMaxImageDimension &&
         width * height <= kMaxImagePixels;
}

}  // namespace

static_assert(STBI_MAX_DIMENSIONS > kMaxImageDimension);

Reason DecodeImage(const std::uint8_t* bytes, std::size_t size, ImageData& out,
                   std::string* detail) {
  out = ImageData{};
  if (bytes == nullptr || size == 0) {
    if (detail != nullptr) *detail = "no image data";
    return Reason::kModelBadImage;
  }
  if (size > static_cast<std::size_t>(INT_MAX)) {
    if (detail != nullptr) *detail = "image data too long";
    return Reason::kModelImageTooLarge;
  }
  std::uint32_t claimedWidth = 0;
  std::uint32_t claimedHeight = 0;
  if (ClaimedSize(bytes, size, claimedWidth, claimedHeight) &&
      !WithinCaps(claimedWidth, claimedHeight)) {
    if (detail != nullptr)
      *detail = std::to_string(claimedWidth) + "x" + std::to_string(claimedHeight);
    return Reason::kModelImageTooLarge;
  }
  if (IsPng(bytes, size) && PngFirstDataChunkEmpty(bytes, size)) {
    if (detail != nullptr) *detail = "PNG whose first data chunk is empty";
    return Reason::kModelBadImage;
  }
  // stb takes anything that is not a PNG for a possible JPEG (fill bytes may precede the start
  // marker), so everything but a PNG goes through the table check.
  if (!IsPng(bytes, size) && !JpegHuffmanTablesFit(bytes, size)) {
    if (detail != nullptr) *detail = "JPEG Huffman table with more than 256 symbols";
    return Reason::kModelBadImage;
  }
  const int length = static_cast<int>(size);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) {
    if (detail != nullptr) *detail = stbi_failure_reason();
    return Reason::kModelBadImage;
  }
  if (width <= 0 || height <= 0 ||
      !WithinCaps(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    if (detail != nullptr) *detail = std::to_string(width) + "x" + std::to_string(height);
    return Reason::kModelImageTooLarge;
  }
  int decodedWidth = 0;
  int decodedHeight = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes, length, &decodedWidth, &decodedHeight, &channels, 4);
  if (pixels == nullptr) {
    if (detail != nullptr) *detail = stbi_failure_reason();
    return Reason::kModelBadImage;
  }
  // The header was checked above; the decoder reads it again and must agree.
  if (decodedWidth != width || decodedHeight != height) {
    stbi_image_free(pixels);
    if (detail != nullptr) *detail = "size changed while decoding";
    return Reason::kModelBadImage;
  }
  const std::size_t bytesCount =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  try {
    out.rgba.assign(pixels, pixels + bytesCount);
  } catch (const std::bad_alloc&) {
    stbi_image_free(pixels);
    return Reason::kOutOfMemory;
  }
  stbi_image_free(pixels);
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  return Reason::kNone;
}

}  // namespace game::detail
