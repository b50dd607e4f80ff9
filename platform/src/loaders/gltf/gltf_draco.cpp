/*
 * Unpacks Draco streams and rewires the model so that its accessors read the result as ordinary
 * data. The outer loop visits the primitives in mesh order and hands each compressed one to a
 * decoding step, which obtains the decoder, expands the stream and moves indices and attributes
 * into new buffers. One map of claimed accessors is shared across the whole pass, so a later
 * primitive cannot overwrite an accessor with data from a different stream. The first failure ends
 * the pass, and accessors rewritten before it stay rewritten.
 */
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "decoder_libraries.h"
#include "gltf_accessors.h"
#include "gltf_compressed.h"
#include "notes.h"

namespace game::detail {
namespace {

constexpr const char* kDraco = "KHR_draco_mesh_compression";

// Points an accessor at freshly written data in a buffer of its own.
void Repoint(tinygltf::Model& model, tinygltf::Accessor& accessor, std::vector<std::uint8_t> bytes,
             int componentType) {
  tinygltf::Buffer buffer;
  buffer.data = std::move(bytes);
  tinygltf::BufferView view;
  // Taken before the push below, so it is the index the new buffer is about to get: with 3 buffers
  // present it is 3. The view's own index is read after its push, hence the minus one there.
  view.buffer = static_cast<int>(model.buffers.size());
  view.byteOffset = 0;
  view.byteLength = buffer.data.size();
  model.buffers.push_back(std::move(buffer));
  model.bufferViews.push_back(view);
  accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
  accessor.byteOffset = 0;
  accessor.componentType = componentType;
  // The new data holds final values, so a leftover normalized flag or sparse overlay must not be
  // applied on top of it. Count and type are left alone; the caller has to make them agree with
  // the bytes.
  accessor.normalized = false;
  accessor.sparse.isSparse = false;
}

// Checks the extension and its view before asking for the decoder, then decodes once and writes
// the indices followed by the attributes. Accessors are changed as each step succeeds, so a
// failure midway leaves the primitive partly converted.
Status DecodePrimitive(tinygltf::Model& model, tinygltf::Primitive& primitive,
                       const std::string& name, std::map<int, int>& decodedFrom, Notes& notes) {
  bool countLogged = false;
  // at() throws when the key is absent, so callers must have tested IsDracoPrimitive first.
  const tinygltf::Value& extension = primitive.extensions.at(kDraco);
  if (!extension.IsObject() || !extension.Has("bufferView") ||
      !extension.Get("bufferView").IsInt() || !extension.Has("attributes") ||
      !extension.Get("attributes").IsObject()) {
    return Failure(Reason::kModelBadCompression, name + " lacks its bufferView or attributes");
  }
  const int viewIndex = extension.Get("bufferView").Get<int>();
  ViewSpan view;
  GAME_RETURN_IF_FAILED(CheckedView(model, viewIndex, name, view));

  const GameDracoShim* draco = nullptr;
  // The decoder is requested only once a Draco primitive turns up. A failure keeps its own reason
  // and gains the primitive's name in the detail.
  if (Status loaded = DracoDecoder(draco); !loaded.Ok()) {
    loaded.detail = name + " needs " + loaded.detail;
    return loaded;
  }
  char error[256] = "";
  // The shim's release is the deleter, so every early return below frees the mesh; a null result
  // never reaches it.
  const std::unique_ptr<GameDracoMesh, void (*)(GameDracoMesh*)> mesh(
      draco->decode(view.data, view.length, error, sizeof(error)), draco->release);
  if (mesh == nullptr) {
    return Failure(Reason::kModelBadCompression, name + " does not decode (" + error + ")");
  }
  const std::size_t points = draco->points(mesh.get());
  const std::size_t faces = draco->faces(mesh.get());

  // A shared accessor is written once; two different compressed views writing it disagree.
  const auto claim = [&](int accessor, const std::string& what) -> Status {
    if (accessor < 0 || static_cast<std::size_t>(accessor) >= model.accessors.size()) {
      return Failure(Reason::kModelBadAccessor, name + " " + what + " refers to accessor " +
                                                    std::to_string(accessor) +
                                                    ", which does not exist");
    }
    // emplace leaves an existing entry alone, so the map keeps the view that claimed the accessor
    // first. If view 2 claimed accessor 7, another claim from view 2 passes and one from view 5
    // fails.
    const auto [at, fresh] = decodedFrom.emplace(accessor, viewIndex);
    if (!fresh && at->second != viewIndex) {
      return Failure(Reason::kModelBadCompression, name + " " + what + ": accessor " +
                                                       std::to_string(accessor) +
                                                       " is decoded from two Draco streams");
    }
    return Success();
  };

  if (primitive.indices >= 0) {
    GAME_RETURN_IF_FAILED(claim(primitive.indices, "indices"));
    // This reference survives Repoint, which grows the buffers and bufferViews but never the
    // accessors.
    tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(primitive.indices)];
    // The match is exact because the index count is never adjusted: 12 faces need an accessor of
    // 36.
    if (static_cast<std::size_t>(accessor.count) != faces * 3) {
      return Failure(Reason::kModelBadCompression,
                     name + " indices accessor has " + std::to_string(accessor.count) +
                         " elements, the Draco mesh " + std::to_string(faces * 3));
    }
    // Indices come out as 32-bit whatever width the accessor declared, which is why Repoint is
    // given the unsigned int type.
    std::vector<std::uint32_t> corners(faces * 3);
    draco->indices(mesh.get(), corners.data());
    std::vector<std::uint8_t> bytes(corners.size() * sizeof(std::uint32_t));
    std::memcpy(bytes.data(), corners.data(), bytes.size());
    Repoint(model, accessor, std::move(bytes), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
  }

  const tinygltf::Value& ids = extension.Get("attributes");
  for (const std::string& key : ids.Keys()) {
    std::string what = name;  // "mesh m primitive p KHR_draco_mesh_compression POSITION"
    what += " ";
    what += key;
    const tinygltf::Value& id = ids.Get(key);
    const auto target = primitive.attributes.find(key);
    // The extension supplies the id inside the stream and the primitive supplies the accessor to
    // fill, so the key must be in both. Attributes that the extension does not list keep their
    // accessors untouched.
    if (!id.IsInt() || id.Get<int>() < 0 || target == primitive.attributes.end()) {
      return Failure(Reason::kModelBadCompression,
                     what + " has no id or is not an attribute of the primitive");
    }
    GAME_RETURN_IF_FAILED(claim(target->second, key));
    tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(target->second)];
    const std::size_t components = ComponentCount(accessor.type);
    // Copied because accessor.count may be overwritten below. A claim of 100 admits up to 200
    // points and refuses 201, and this is settled before the float array is allocated.
    const std::size_t claimed = accessor.count;
    // Encoders may split or merge a few points (Khronos' 2CylinderEngine decodes 2019 where its
    // accessors say 2012); the decoded data is what the indices name, so it is read. The budget
    // counted the accessor's claim, so a stream of more than twice that is refused.
    if (components == 0 || components > 4 || points > 2 * claimed || points == 0) {
      return Failure(Reason::kModelBadCompression,
                     what + " accessor has " + std::to_string(accessor.count) +
                         " elements of type " + std::to_string(accessor.type) +
                         ", the Draco mesh " + std::to_string(points) + " points");
    }
    // Tightly packed floats, one group per point: 2019 points of a three-component type take 6057
    // values.
    std::vector<float> values(points * components, 0.0F);
    // The result tells two failures apart: zero means the stream lacks that id, a negative value
    // that it cannot be converted to this many floats.
    const int written = draco->attribute(mesh.get(), static_cast<std::uint32_t>(id.Get<int>()),
                                         static_cast<int>(components), values.data());
    if (written == 0) {
      return Failure(Reason::kModelBadCompression,
                     what + ": the Draco stream has no attribute " + std::to_string(id.Get<int>()));
    }
    if (written < 0) {
      return Failure(Reason::kModelBadCompression,
                     what + " does not convert to " + std::to_string(components) + " floats");
    }
    if (claimed != points) {
      if (!countLogged) {
        AddNote(notes, name + ": the Draco stream decodes " + std::to_string(points) +
                           " points where its accessors say " + std::to_string(claimed) +
                           "; the decoded data is read");
        countLogged = true;
      }
      // Repoint does not touch the count, so it is corrected here. Left at 2012 for 2019 decoded
      // points, it would put indices 2012 to 2018 outside the accessor.
      accessor.count = points;
    }
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    Repoint(model, accessor, std::move(bytes), TINYGLTF_COMPONENT_TYPE_FLOAT);
  }
  return Success();
}

}  // namespace

bool IsDracoPrimitive(const tinygltf::Primitive& primitive) {
  return primitive.extensions.count(kDraco) != 0;
}

Status DecodeDracoPrimitives(tinygltf::Model& model, Notes& notes) {
  std::map<int, int> decodedFrom;  // accessor -> the compressed view that wrote it
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    for (std::size_t p = 0; p < model.meshes[m].primitives.size(); ++p) {
      tinygltf::Primitive& primitive = model.meshes[m].primitives[p];
      if (!IsDracoPrimitive(primitive)) continue;
      // The name built here opens every error and note about the primitive, so a report identifies
      // the mesh and primitive by number.
      GAME_RETURN_IF_FAILED(DecodePrimitive(
          model, primitive,
          "mesh " + std::to_string(m) + " primitive " + std::to_string(p) + " " + kDraco,
          decodedFrom, notes));
    }
  }
  return Success();
}

}  // namespace game::detail
