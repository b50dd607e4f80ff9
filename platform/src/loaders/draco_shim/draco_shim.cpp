/*
 * Turns a Draco byte stream into a mesh behind an opaque pointer and answers questions about it
 * through a table of plain function pointers. Decode makes the mesh, the count functions tell the
 * caller how large its arrays must be before Indices and Attribute fill them, and Release ends its
 * life. No state is shared between meshes.
 */
#include "draco_shim.h"

#include <draco/compression/decode.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

struct GameDracoMesh {
  std::unique_ptr<draco::Mesh> mesh;
};

namespace {

// The text is cut to fit errorSize and still NUL-terminated; a null or empty buffer drops it.
void Say(char* error, std::size_t errorSize, const std::string& text) {
  if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", text.c_str());
}

GameDracoMesh* Decode(const void* bytes, std::size_t size, char* error, std::size_t errorSize) {
  try {
    draco::DecoderBuffer input;
    input.Init(static_cast<const char*>(bytes), size);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&input);
    if (!decoded.ok()) {
      Say(error, errorSize, decoded.status().error_msg_string());
      return nullptr;
    }
    // Ownership passes to the caller, who must give the mesh back through Release.
    auto* out = new GameDracoMesh;
    out->mesh = std::move(decoded).value();
    return out;
  } catch (const std::bad_alloc&) {
    Say(error, errorSize, "out of memory");
    return nullptr;
  }
}

std::uint32_t Points(const GameDracoMesh* mesh) { return mesh->mesh->num_points(); }

std::uint32_t Faces(const GameDracoMesh* mesh) { return mesh->mesh->num_faces(); }

void Indices(const GameDracoMesh* mesh, std::uint32_t* out) {
  const draco::Mesh& m = *mesh->mesh;
  for (draco::FaceIndex f(0); f < m.num_faces(); ++f) {
    const draco::Mesh::Face& face = m.face(f);
    for (int corner = 0; corner < 3; ++corner) *out++ = face[corner].value();
  }
}

// Values land point by point, so component c of point p is out[p * components + c]. After -1, out
// may be partly written.
int Attribute(const GameDracoMesh* mesh, std::uint32_t uniqueId, int components, float* out) {
  const draco::Mesh& m = *mesh->mesh;
  const draco::PointAttribute* attribute = m.GetAttributeByUniqueId(uniqueId);
  if (attribute == nullptr) return 0;
  float value[4] = {0, 0, 0, 0};
  if (components < 1 || components > 4) return -1;
  for (draco::PointIndex p(0); p < m.num_points(); ++p) {
    // Several points can share one stored value, so the point index goes through mapped_index
    // first.
    if (!attribute->ConvertValue<float>(attribute->mapped_index(p),
                                        static_cast<std::int8_t>(components), value)) {
      return -1;
    }
    for (int c = 0; c < components; ++c) *out++ = value[c];
  }
  return 1;
}

void Release(GameDracoMesh* mesh) { delete mesh; }

constexpr GameDracoShim kShim = {
    kGameDracoShimVersion, Decode, Points, Faces, Indices, Attribute, Release};

}  // namespace

extern "C" __attribute__((visibility("default"))) const GameDracoShim* game_draco_shim() {
  return &kShim;
}
