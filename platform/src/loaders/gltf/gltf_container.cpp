#include "gltf_container.h"

#include <algorithm>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>

#include "gltf_compressed.h"
#include "gltf_prescan.h"
#include "model_loader.h"
#include "status.h"

namespace game::detail {
namespace {

constexpr std::uint32_t kGlbMagic = 0x46546C67u;      // "glTF"
constexpr std::uint32_t kGlbJsonChunk = 0x4E4F534Au;  // "JSON"
constexpr std::uint32_t kGlbBinChunk = 0x004E4942u;   // "BIN\0"
constexpr std::size_t kGlbHeaderBytes = 12;
constexpr std::size_t kGlbChunkHeaderBytes = 8;

std::uint32_t ReadLittleWord(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// tinygltf 2.7 trusts the GLB header's lengths; they are checked here first. Returns the JSON
// chunk's range.
Status CheckGlb(const std::uint8_t* bytes, std::size_t size, std::size_t& jsonOffset,
                std::size_t& jsonLength) {
  if (size < kGlbHeaderBytes + kGlbChunkHeaderBytes)
    return Failure(Reason::kModelParseFailed, "GLB header truncated");
  if (ReadLittleWord(bytes + 4) != 2)
    return Failure(Reason::kModelParseFailed, "GLB version is not 2");
  if (ReadLittleWord(bytes + 8) != size)
    return Failure(Reason::kModelParseFailed, "GLB length does not match the file");
  const std::size_t chunkLength = ReadLittleWord(bytes + 12);
  if (ReadLittleWord(bytes + 16) != kGlbJsonChunk)
    return Failure(Reason::kModelParseFailed, "GLB has no JSON chunk first");
  if (chunkLength > size - kGlbHeaderBytes - kGlbChunkHeaderBytes) {
    return Failure(Reason::kModelParseFailed, "GLB JSON chunk runs past the end");
  }
  jsonOffset = kGlbHeaderBytes + kGlbChunkHeaderBytes;
  jsonLength = chunkLength;
  std::size_t next = jsonOffset + chunkLength;
  if (next < size) {
    if (size - next < kGlbChunkHeaderBytes)
      return Failure(Reason::kModelParseFailed, "GLB chunk header truncated");
    const std::size_t binLength = ReadLittleWord(bytes + next);
    const std::uint32_t type = ReadLittleWord(bytes + next + 4);
    if (type == kGlbBinChunk && binLength > size - next - kGlbChunkHeaderBytes) {
      return Failure(Reason::kModelBadBuffer, "GLB binary chunk runs past the end");
    }
  }
  return Success();
}

// tinygltf parses extras recursively, so nesting is bounded before it sees the text.
Status CheckJsonDepth(const std::uint8_t* text, std::size_t length) {
  if (length > kMaxModelJsonBytes) {
    return Failure(Reason::kFileTooLarge, "JSON of " + std::to_string(length) +
                                              " bytes, more than " +
                                              std::to_string(kMaxModelJsonBytes));
  }
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxModelJsonDepth) {
        return Failure(Reason::kModelParseFailed,
                       "JSON nested deeper than " + std::to_string(kMaxModelJsonDepth));
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return Success();
}

// tinygltf hands buffer-view images to this callback with a pointer it has not checked, so those
// bytes are never touched here: they are read later from a checked view. Data URIs and files
// arrive in a vector of exactly size bytes and are kept for decoding.
struct ImageRecord {
  ImageBytes* imageBytes;
  ModelFolderFiles* files;
};

bool RecordImageBytes(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user) {
  if (image == nullptr || image->bufferView >= 0 || bytes == nullptr || size <= 0) return true;
  const ImageRecord& record = *static_cast<ImageRecord*>(user);
  std::vector<std::uint8_t>& kept = (*record.imageBytes)[index];
  // A file arrives as a placeholder, its bytes read by the file callback itself; a data URI
  // arrives decoded in tinygltf's own buffer.
  if (record.files->TakeDeferred(kept)) return true;
  kept.assign(bytes, bytes + size);
  return true;
}

// The "uri" of every element of the top-level "buffers" array, as tinygltf hands them to the file
// callback: percent-decoded. Data URIs are listed too (no file has such a name).
class BufferUris : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> names;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t& value) override {
    // Inside the top-level object, its "buffers" array, one element object: depth 3.
    if (depth_ == 3 && inBuffers_ && key_ == "uri") names.push_back(PercentDecoded(value));
    return true;
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override {
    if (depth_ == 1) inBuffers_ = key_ == "buffers";
    return Enter();
  }
  bool end_array() override { return Leave(); }
  bool key(string_t& value) override {
    key_ = value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Enter() {
    ++depth_;
    key_.clear();
    return true;
  }
  bool Leave() {
    if (--depth_ == 1) inBuffers_ = false;
    key_.clear();
    return true;
  }

  int depth_ = 0;
  bool inBuffers_ = false;
  std::string key_;
};

// Lets files read image files for the image callback (ModelFolderFiles::DeferImagesBut) once the
// buffers' names are known; text that does not parse leaves every file read as tinygltf asks,
// and tinygltf reports it.
void DeferImageFiles(const std::uint8_t* bytes, std::size_t size, bool binary,
                     ModelFolderFiles& files) {
  const std::uint8_t* json = bytes;
  std::size_t length = size;
  if (binary) {
    if (size < kGlbHeaderBytes + kGlbChunkHeaderBytes) return;
    json = bytes + kGlbHeaderBytes + kGlbChunkHeaderBytes;
    length = std::min<std::size_t>(ReadLittleWord(bytes + kGlbHeaderBytes),
                                   size - kGlbHeaderBytes - kGlbChunkHeaderBytes);
  }
  BufferUris uris;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(json, json + length, &uris);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (parsed) files.DeferImagesBut(std::move(uris.names));
}

std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

bool Mentions(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

}  // namespace

Status ParseGltf(const std::uint8_t* bytes, std::size_t size, const std::string& folder,
                 ModelFolderFiles& files, ImageBytes& imageBytes, tinygltf::Model& model) {
  const bool binary = size >= 4 && ReadLittleWord(bytes) == kGlbMagic;
  if (binary) {
    std::size_t jsonOffset = 0;
    std::size_t jsonLength = 0;
    GAME_RETURN_IF_FAILED(CheckGlb(bytes, size, jsonOffset, jsonLength));
    GAME_RETURN_IF_FAILED(CheckJsonDepth(bytes + jsonOffset, jsonLength));
    GAME_RETURN_IF_FAILED(PrescanJson(bytes + jsonOffset, jsonLength));
  } else {
    GAME_RETURN_IF_FAILED(CheckJsonDepth(bytes, size));
    GAME_RETURN_IF_FAILED(PrescanJson(bytes, size));
  }

  std::vector<std::uint8_t> rewritten;
  GAME_RETURN_IF_FAILED(RewriteCompressedForParser(bytes, size, binary, rewritten));
  if (!rewritten.empty()) {
    bytes = rewritten.data();
    size = rewritten.size();
  }

  tinygltf::TinyGLTF loader;
  files.InstallInto(loader);
  DeferImageFiles(bytes, size, binary, files);
  ImageRecord record{&imageBytes, &files};
  loader.SetImageLoader(&RecordImageBytes, &record);
  std::string error;
  std::string warning;
  const unsigned int length = static_cast<unsigned int>(size);
  bool parsed = false;
  try {
    parsed = binary
                 ? loader.LoadBinaryFromMemory(&model, &error, &warning, bytes, length, folder)
                 : loader.LoadASCIIFromString(&model, &error, &warning,
                                              reinterpret_cast<const char*>(bytes), length, folder);
  } catch (const std::bad_alloc&) {
    return Failure(Reason::kOutOfMemory);
  } catch (const std::exception& thrown) {
    // tinygltf 2.7 throws from some malformed input (for example std::out_of_range).
    return Failure(Reason::kModelParseFailed, thrown.what());
  }
  if (!parsed) {
    if (!files.RefusedNames().empty()) {
      const std::string& name = files.RefusedNames().front();
      const ModelFolderFiles::ReadFailure* failure = files.FailureOf(name);
      const bool said = failure != nullptr && !failure->detail.empty();
      return Failure(Reason::kPathRefused,
                     "\"" + name + "\"" + (said ? ": " + failure->detail : ""));
    }
    // A buffer that could not be read: tinygltf's line says less than the read did.
    if (!files.Failures().empty() && Mentions(error, "File read error")) {
      const ModelFolderFiles::ReadFailure& failure = files.Failures().back();
      return Failure(Reason::kModelBadBuffer,
                     "\"" + failure.relative + "\": " + ReasonText(failure.reason) +
                         (failure.detail.empty() ? "" : " (" + failure.detail + ")"));
    }
    // tinygltf fails the whole load only for buffers it cannot get and for some references it
    // checks itself; images are warnings.
    const std::string text = FirstLine(error.empty() ? warning : error);
    Reason reason = Reason::kModelParseFailed;
    if (Mentions(error, "File not found") || Mentions(error, "File read error") ||
        Mentions(error, "File size mismatch") || Mentions(error, "in Buffer") ||
        Mentions(error, "BIN chunk") || Mentions(error, "byteLength") ||
        Mentions(error, "'uri' is missing")) {
      reason = Reason::kModelBadBuffer;
    } else if (Mentions(error, "accessor")) {
      reason = Reason::kModelBadAccessor;
    } else if (Mentions(error, "bufferView") || Mentions(error, "buffer \"")) {
      reason = Reason::kModelBadBufferView;
    }
    return Failure(reason, text);
  }
  return Success();
}

}  // namespace game::detail
