/*
 * Prepares glTF files that use EXT_meshopt_compression or KHR_draco_mesh_compression for tinygltf,
 * and unpacks the meshopt buffer views once they are parsed. The work falls on both sides of the
 * parser: RewriteCompressedForParser edits the JSON so that tinygltf accepts it, and
 * DecodeMeshoptViews later appends a decoded buffer per compressed view and points the view at it.
 * Accessors keep their view index and simply find plain bytes there. MeshoptDecodedBytes gives the
 * size such a view will take, to be counted before decoding allocates it. Draco streams are only
 * made parseable here, not decoded.
 */
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "decoder_libraries.h"
#include "gltf_accessors.h"
#include "gltf_compressed.h"

namespace game::detail {
namespace {

constexpr const char* kMeshopt = "EXT_meshopt_compression";
constexpr const char* kDraco = "KHR_draco_mesh_compression";
// A GLB file opens with magic, version and total length, four bytes each; each chunk then has its
// length and its type before its data. So the total length sits at byte 8 and the JSON chunk's
// length at byte 12.
constexpr std::size_t kGlbHeaderBytes = 12;
constexpr std::size_t kGlbChunkHeaderBytes = 8;

// Overwrites four bytes in place, lowest first, so out must already reach at + 4. The value 308
// (0x134) is stored as 34 01 00 00.
void PutLittleWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) out[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// Each byte is widened to unsigned before its shift: a plain byte would promote to signed int, and
// 128 or more shifted by 24 does not fit there.
std::uint32_t LittleWord(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// An integer member of the extension object, or fallback when it is absent; false when present
// but not a non-negative integer.
bool Member(const tinygltf::Value& object, const char* key, std::uint64_t fallback,
            std::uint64_t& out) {
  // Set first, so an absent member succeeds with the fallback; a caller that requires the member
  // has to test Has itself.
  out = fallback;
  if (!object.Has(key)) return true;
  const tinygltf::Value& value = object.Get(key);
  if (!value.IsNumber()) return false;
  const double number = value.GetNumberAsDouble();
  // Written as a negated range so that NaN fails too, and tested before the cast, which is
  // undefined for values out of range. The limit lies below 2^53, where a double still holds each
  // integer exactly. A count of 2.5 casts to 2, differs, and is refused.
  if (!(number >= 0.0 && number <= 9.0e15) ||
      number != static_cast<double>(static_cast<std::uint64_t>(number))) {
    return false;
  }
  out = static_cast<std::uint64_t>(number);
  return true;
}

// The array member key of object, or null.
nlohmann::json* ArrayMember(nlohmann::json& object, const char* key) {
  // The pointer leads into the document itself, so edits through it change what is dumped later.
  const auto found = object.find(key);
  return found != object.end() && found->is_array() ? &*found : nullptr;
}

// tinygltf refuses a primitive whose indices accessor has no buffer view, which is how a Draco
// primitive's indices come; they are pointed at the compressed view until they are decoded
// (DecodeDracoPrimitives points them at the decoded indices).
Status PointDracoIndicesAtTheirStream(nlohmann::json& json, bool& changed) {
  nlohmann::json* accessors = ArrayMember(json, "accessors");
  nlohmann::json* meshes = ArrayMember(json, "meshes");
  // May be null without harm until a Draco primitive turns up; only then is a missing bufferViews
  // array a failure.
  nlohmann::json* views = ArrayMember(json, "bufferViews");
  if (accessors == nullptr || meshes == nullptr) return Success();
  for (nlohmann::json& mesh : *meshes) {
    nlohmann::json* primitives = mesh.is_object() ? ArrayMember(mesh, "primitives") : nullptr;
    if (primitives == nullptr) continue;
    for (nlohmann::json& primitive : *primitives) {
      // Each contains comes before its operator[], which on a mutable object would insert a null
      // member for a missing key and so alter the document.
      if (!primitive.is_object() || !primitive.contains("indices") ||
          !primitive["indices"].is_number_unsigned() || !primitive.contains("extensions") ||
          !primitive["extensions"].is_object() || !primitive["extensions"].contains(kDraco)) {
        continue;
      }
      const nlohmann::json& draco = primitive["extensions"][kDraco];
      const auto index = primitive["indices"].get<std::size_t>();
      if (!draco.is_object() || !draco.contains("bufferView") ||
          !draco["bufferView"].is_number_unsigned() || views == nullptr ||
          draco["bufferView"].get<std::size_t>() >= views->size()) {
        return Failure(Reason::kModelBadCompression,
                       std::string(kDraco) + " names no buffer view that exists");
      }
      // An accessor that already has a view is left as it is. That also covers two Draco
      // primitives sharing one indices accessor: the first sets the view, the second passes by.
      if (index >= accessors->size() || !(*accessors)[index].is_object() ||
          (*accessors)[index].contains("bufferView")) {
        continue;
      }
      (*accessors)[index]["bufferView"] = draco["bufferView"];
      changed = true;
    }
  }
  return Success();
}

std::string Text(const tinygltf::Value& object, const char* key, const char* fallback) {
  if (!object.Has(key) || !object.Get(key).IsString()) return fallback;
  return object.Get(key).Get<std::string>();
}

}  // namespace

// Success with rewritten left empty means the original bytes can go to the parser unchanged.
// Otherwise rewritten holds a whole file of the same kind, text or GLB.
Status RewriteCompressedForParser(const std::uint8_t* bytes, std::size_t size, bool binary,
                                  std::vector<std::uint8_t>& rewritten) {
  rewritten.clear();
  const std::uint8_t* text = bytes;
  std::size_t length = size;
  if (binary) {  // the container's checks have run: the JSON chunk lies inside the file
    text = bytes + kGlbHeaderBytes + kGlbChunkHeaderBytes;
    length = LittleWord(bytes + kGlbHeaderBytes);
  }
  const char* begin = reinterpret_cast<const char*>(text);
  const std::string jsonText(begin, length);
  // A plain text search spares files that mention neither extension a second JSON parse.
  if (jsonText.find(kMeshopt) == std::string::npos && jsonText.find(kDraco) == std::string::npos) {
    return Success();
  }
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(begin, begin + length);
  } catch (const std::exception& thrown) {
    return Failure(Reason::kModelParseFailed, thrown.what());
  }
  if (!json.is_object()) return Success();  // tinygltf says what is wrong
  bool replaced = false;
  GAME_RETURN_IF_FAILED(PointDracoIndicesAtTheirStream(json, replaced));
  nlohmann::json noBuffers = nlohmann::json::array();
  nlohmann::json* buffers = ArrayMember(json, "buffers");
  // The empty array stands in when there are no buffers, so the loop runs zero times instead of
  // following a null pointer.
  for (nlohmann::json& buffer : buffers != nullptr ? *buffers : noBuffers) {
    if (!buffer.is_object() || !buffer.contains("extensions")) continue;
    const nlohmann::json& extensions = buffer["extensions"];
    if (!extensions.is_object() || !extensions.contains(kMeshopt)) continue;
    const nlohmann::json& extension = extensions[kMeshopt];
    if (!extension.is_object() || !extension.contains("fallback") ||
        extension["fallback"] != true) {
      continue;
    }
    // Only compressed views may use a fallback buffer; a plain view that does finds it too short.
    buffer =
        nlohmann::json{{"byteLength", 1}, {"uri", "data:application/octet-stream;base64,AA=="}};
    // The entry was replaced in its place in the array, so the other buffers keep the indices that
    // views refer to.
    replaced = true;
  }
  if (!replaced) return Success();
  std::string dumped = json.dump();
  if (!binary) {
    rewritten.assign(dumped.begin(), dumped.end());
    return Success();
  }
  while (dumped.size() % 4 != 0) dumped.push_back(' ');
  // GLB chunks are aligned to 4 bytes and JSON is padded with spaces, hence the loop above. The
  // offset here uses the old JSON length, since it marks where the following chunks start in the
  // original file: a length of 300 gives 320.
  const std::size_t rest = kGlbHeaderBytes + kGlbChunkHeaderBytes + length;
  rewritten.assign(kGlbHeaderBytes + kGlbChunkHeaderBytes, 0);
  // Copying both headers keeps the magic, version and chunk type; only the two lengths need
  // patching below.
  std::memcpy(rewritten.data(), bytes, kGlbHeaderBytes + kGlbChunkHeaderBytes);
  rewritten.insert(rewritten.end(), dumped.begin(), dumped.end());
  rewritten.insert(rewritten.end(), bytes + rest, bytes + size);
  // These must come last, when both sizes are final. JSON of 305 bytes pads to 308, and with 1000
  // bytes of chunks behind it the total is 12 + 8 + 308 + 1000 = 1328.
  PutLittleWord(rewritten, 8, static_cast<std::uint32_t>(rewritten.size()));
  PutLittleWord(rewritten, kGlbHeaderBytes, static_cast<std::uint32_t>(dumped.size()));
  return Success();
}

// Zero for a view without the extension, since decoding allocates nothing for it.
std::uint64_t MeshoptDecodedBytes(const tinygltf::BufferView& view) {
  return view.extensions.count(kMeshopt) != 0 ? view.byteLength : 0;
}

// Stops at the first bad view; the views before it already point at decoded buffers by then, so a
// failed model is left half converted.
Status DecodeMeshoptViews(tinygltf::Model& model) {
  for (std::size_t v = 0; v < model.bufferViews.size(); ++v) {
    tinygltf::BufferView& view = model.bufferViews[v];
    const auto found = view.extensions.find(kMeshopt);
    if (found == view.extensions.end()) continue;
    const std::string name = "buffer view " + std::to_string(v) + " (" + kMeshopt + ")";
    const tinygltf::Value& extension = found->second;
    if (!extension.IsObject()) return Failure(Reason::kModelBadCompression, name + " is no object");
    std::uint64_t source = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t stride = 0;
    std::uint64_t count = 0;
    if (!extension.Has("buffer") || !extension.Has("byteLength") || !extension.Has("byteStride") ||
        !extension.Has("count") || !Member(extension, "buffer", 0, source) ||
        !Member(extension, "byteOffset", 0, offset) ||
        !Member(extension, "byteLength", 0, length) ||
        !Member(extension, "byteStride", 0, stride) || !Member(extension, "count", 0, count)) {
      return Failure(Reason::kModelBadCompression,
                     name + " lacks buffer, byteLength, byteStride or count, or one is malformed");
    }
    const std::string mode = Text(extension, "mode", "");
    const std::string filter = Text(extension, "filter", "NONE");
    if (source >= model.buffers.size()) {
      return Failure(
          Reason::kModelBadCompression,
          name + " refers to buffer " + std::to_string(source) + ", which does not exist");
    }
    const std::vector<unsigned char>& input = model.buffers[source].data;
    // Length is compared first so that the subtraction cannot wrap, as offset + length could. In a
    // buffer of 100 bytes, a length of 40 allows offsets up to 60.
    if (length == 0 || length > input.size() || offset > input.size() - length) {
      return Failure(Reason::kModelBadCompression, name + " runs past its source buffer");
    }
    // The decoded elements fill the view; the budget has counted its byteLength.
    if (count == 0 || stride == 0 || count > view.byteLength / stride) {
      return Failure(Reason::kModelBadCompression, name + ": " + std::to_string(count) +
                                                       " elements of " + std::to_string(stride) +
                                                       " bytes do not fit its view of " +
                                                       std::to_string(view.byteLength) + " bytes");
    }
    const bool attributes = mode == "ATTRIBUTES";
    const bool triangles = mode == "TRIANGLES";
    const bool indices = mode == "INDICES";
    // Vertex elements are multiples of 4 bytes up to 256; both index modes write 2 or 4 byte
    // integers. An unknown mode is refused here too, which is why the last decode branch can take
    // INDICES for granted.
    if (attributes ? (stride % 4 != 0 || stride > 256)
                   : (!(triangles || indices) || (stride != 2 && stride != 4))) {
      std::string detail = name + " has mode \"";
      detail += mode;
      detail += "\" with byte stride " + std::to_string(stride);
      return Failure(Reason::kModelBadCompression, detail);
    }
    if (triangles && count % 3 != 0) {
      return Failure(Reason::kModelBadCompression,
                     name + ": triangle count is not a multiple of 3");
    }
    // Filters rewrite vertex elements of a set layout, so index modes may only have NONE.
    // EXPONENTIAL works on 4 byte words and needs no test beyond the stride check above.
    const bool filterFits =
        filter == "NONE" ||
        (attributes && ((filter == "OCTAHEDRAL" && (stride == 4 || stride == 8)) ||
                        (filter == "QUATERNION" && stride == 8) || filter == "EXPONENTIAL"));
    if (!filterFits) {
      std::string detail = name + " has filter \"";
      detail += filter;
      detail += "\", which does not fit mode \"";
      detail += mode;
      detail += "\" and stride " + std::to_string(stride);
      return Failure(Reason::kModelBadCompression, detail);
    }
    // The decoder is asked for only once a view needs it, so a model without meshopt views loads
    // even where the library is absent.
    const MeshoptFunctions* meshopt = nullptr;
    if (Status loaded = MeshoptDecoder(meshopt); !loaded.Ok()) {
      loaded.detail = name + " needs " + loaded.detail;
      return loaded;
    }
    tinygltf::Buffer decoded;
    // Zeros give the bytes past the last element a defined value: 80 elements of 12 bytes in a
    // view of 1000 leave 40 of them.
    decoded.data.assign(view.byteLength, 0);
    const unsigned char* compressed = input.data() + offset;
    int result = -1;
    if (attributes) {
      result = meshopt->decodeVertexBuffer(decoded.data.data(), count, stride, compressed, length);
    } else if (triangles) {
      result = meshopt->decodeIndexBuffer(decoded.data.data(), count, stride, compressed, length);
    } else {
      result = meshopt->decodeIndexSequence(decoded.data.data(), count, stride, compressed, length);
    }
    if (result != 0) {
      return Failure(
          Reason::kModelBadCompression,
          name + " does not decode (libmeshoptimizer error " + std::to_string(result) + ")");
    }
    // Filters run in place on the decoded elements, so they must follow a successful decode.
    if (filter == "OCTAHEDRAL") meshopt->decodeFilterOct(decoded.data.data(), count, stride);
    if (filter == "QUATERNION") meshopt->decodeFilterQuat(decoded.data.data(), count, stride);
    if (filter == "EXPONENTIAL") meshopt->decodeFilterExp(decoded.data.data(), count, stride);
    // This may reallocate model.buffers and leave input dangling, so nothing below may use input.
    // Appending also keeps the buffer indices named by later views valid.
    model.buffers.push_back(std::move(decoded));
    view.buffer = static_cast<int>(model.buffers.size() - 1);
    view.byteOffset = 0;
    // The view's elements are spaced by the compressed stride, which the view states too.
    if (view.byteStride == 0 && attributes) view.byteStride = stride;
  }
  return Success();
}

}  // namespace game::detail
