// glTF meshes and primitives: a primitive read as triangles with a complete tangent frame, then
// baked into the model under a node's transform.
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <string>
#include <vector>

#include "gltf_materials.h"
#include "model_data.h"
#include "status.h"

namespace game::detail {

// One mesh primitive as triangles in the model's own space, with a complete tangent frame.
struct LocalPrimitive {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec4> tangents;
  std::vector<glm::vec2> texcoords;
  std::vector<glm::vec2> texcoords1;     // empty without TEXCOORD_1
  std::vector<glm::vec4> colors;         // empty without COLOR_0; linear rgba
  std::vector<std::uint32_t> triangles;  // index triples, pairs when `lines`, one a point `points`
  bool lines = false;
  bool points = false;
  bool unlit =
      false;  // lines or points without NORMAL: no surface to light, drawn in their colour alone
  int material = -1;
  // Skin influences and morph target deltas (model_rig.h's PoseSource), when the primitive has
  // them; split with the vertices where tangents are generated.
  std::vector<std::array<std::uint16_t, 8>> joints;
  std::vector<std::array<float, 8>> weights;
  std::vector<std::vector<glm::vec3>> positionDeltas;
  std::vector<std::vector<glm::vec3>> normalDeltas;
  std::vector<std::vector<glm::vec3>> tangentDeltas;
};

// The primitive as triangles; out.triangles stays empty when it has nothing to draw as triangles
// (no positions, points or lines), and then skipped names why ("mesh 0 primitive 1: no POSITION
// attribute"). A failure when its data is malformed or its mode is not a glTF mode.
Status ReadPrimitive(const tinygltf::Model& model, std::size_t meshIndex,
                     std::size_t primitiveIndex, LocalPrimitive& out,
                     std::string* skipped = nullptr);

// The material a primitive draws with: its slot in out.materials, or for an unlit primitive an
// unlit copy of that slot, made once per slot (unlitCopies maps a slot to its copy).
Status PrimitiveMaterial(const LocalPrimitive& local, GltfMaterials& materials,
                         std::map<std::uint32_t, std::uint32_t>& unlitCopies, ModelData& out,
                         std::uint32_t& material);

// Appends the primitive to out under gltfWorld (glTF space; the z flip into the library's space is
// applied here), with its material from materials. A transform that flattens it adds nothing.
Status AppendPrimitive(const LocalPrimitive& local, const glm::dmat4& gltfWorld,
                       GltfMaterials& materials,
                       std::map<std::uint32_t, std::uint32_t>& unlitCopies, ModelData& out);

}  // namespace game::detail
