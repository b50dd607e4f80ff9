/*
 * Turns glTF primitives into vertices and triangles of a ModelData in two stages. ReadPrimitive
 * checks one primitive's accessors and builds a LocalPrimitive in mesh space: a plain triangle
 * list, with normals, tangents and a first uv set filled in where the file has none.
 * AppendPrimitive applies a world transform, flips z and adds the result with its material from
 * GltfMaterials. The first stage does not depend on the transform, so one LocalPrimitive can be
 * appended under several. A LocalPrimitive without triangles has nothing to draw and is not meant
 * for appending.
 */
#include "gltf_meshes.h"

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <utility>

#include "gltf_accessors.h"
#include "model_loader.h"
#include "status.h"
#include "tangents.h"

namespace game::detail {
namespace {

// The z flip from glTF's right-handed world into the library's left-handed one.
const glm::dmat4 kToLeftHanded = glm::scale(glm::dmat4(1.0), glm::dvec3(1.0, 1.0, -1.0));

std::string PrimitiveName(std::size_t mesh, std::size_t primitive) {
  return "mesh " + std::to_string(mesh) + " primitive " + std::to_string(primitive);
}

}  // namespace

// Both indices must exist in model, as they are used directly. Success with out.triangles empty
// marks a primitive to skip: points or lines, no POSITION, or too few indices for a triangle. The
// other arrays may then be incomplete, and out.material is not taken from the primitive.
Status ReadPrimitive(const tinygltf::Model& model, std::size_t meshIndex,
                     std::size_t primitiveIndex, LocalPrimitive& out) {
  out = LocalPrimitive{};
  const tinygltf::Primitive& primitive = model.meshes[meshIndex].primitives[primitiveIndex];
  const std::string name = PrimitiveName(meshIndex, primitiveIndex);
  // A negative mode stands for one that was not given, and glTF's default is triangles.
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
      mode != TINYGLTF_MODE_TRIANGLE_FAN) {
    return Success();
  }
  // Absent is -2 and not -1, so an accessor index of -1 still goes to CheckedAccessor and does not
  // pass for a missing attribute.
  const auto attribute = [&](const char* key) {
    const auto found = primitive.attributes.find(key);
    return found == primitive.attributes.end() ? -2 : found->second;
  };
  const int positionAccessor = attribute("POSITION");
  if (positionAccessor == -2) return Success();

  AccessorData positions;
  GAME_RETURN_IF_FAILED(CheckedAccessor(model, positionAccessor, name + " POSITION", positions));
  GAME_RETURN_IF_FAILED(RequireFloat(positions, 3, name + " POSITION"));
  // Tested before ReadVectors, so an oversized count is turned down before the positions are read.
  if (positions.count > kMaxModelVertices) {
    return Failure(Reason::kModelTooLarge,
                   name + " has " + std::to_string(positions.count) + " vertices");
  }
  GAME_RETURN_IF_FAILED(ReadVectors<3>(positions, name + " POSITION", out.positions));
  const std::size_t vertexCount = positions.count;
  // Later loops, here and in AppendPrimitive, use one v for all attribute arrays, so each must
  // have as many elements as POSITION.
  const auto sameCount = [&](const AccessorData& a, const char* key) -> Status {
    if (a.count != vertexCount) {
      return Failure(Reason::kModelBadAccessor,
                     name + " " + key + " has " + std::to_string(a.count) + " elements, POSITION " +
                         std::to_string(vertexCount));
    }
    return Success();
  };

  if (const int index = attribute("NORMAL"); index != -2) {
    AccessorData normals;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, index, name + " NORMAL", normals));
    GAME_RETURN_IF_FAILED(RequireFloat(normals, 3, name + " NORMAL"));
    GAME_RETURN_IF_FAILED(sameCount(normals, "NORMAL"));
    GAME_RETURN_IF_FAILED(ReadVectors<3>(normals, name + " NORMAL", out.normals));
  }
  if (const int index = attribute("TANGENT"); index != -2) {
    AccessorData tangents;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, index, name + " TANGENT", tangents));
    GAME_RETURN_IF_FAILED(RequireFloat(tangents, 4, name + " TANGENT"));
    GAME_RETURN_IF_FAILED(sameCount(tangents, "TANGENT"));
    GAME_RETURN_IF_FAILED(ReadVectors<4>(tangents, name + " TANGENT", out.tangents));
  }
  const auto readTexcoords = [&](const char* key, std::vector<glm::vec2>& values) -> Status {
    const int index = attribute(key);
    if (index == -2) return Success();
    AccessorData texcoords;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, index, name + " " + key, texcoords));
    const bool isFloat = texcoords.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    const bool isUnorm =
        texcoords.normalized && (texcoords.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                 texcoords.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    if (texcoords.components != 2 || !(isFloat || isUnorm)) {
      return Failure(Reason::kModelBadAccessor,
                     name + " " + key + " must be two floats or normalised integers");
    }
    GAME_RETURN_IF_FAILED(sameCount(texcoords, key));
    return ReadVectors<2>(texcoords, name + " " + key, values);
  };
  GAME_RETURN_IF_FAILED(readTexcoords("TEXCOORD_0", out.texcoords));
  // Zeros in place of an empty array let the tangent code and AppendPrimitive read texcoords
  // without a test. texcoords1 may stay empty and is tested wherever it is used.
  if (out.texcoords.empty()) out.texcoords.assign(vertexCount, glm::vec2(0.0F));
  GAME_RETURN_IF_FAILED(readTexcoords("TEXCOORD_1", out.texcoords1));
  if (const int index = attribute("COLOR_0"); index != -2) {
    AccessorData colors;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, index, name + " COLOR_0", colors));
    const bool isFloat = colors.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    const bool isUnorm =
        colors.normalized && (colors.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                              colors.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    if ((colors.components != 3 && colors.components != 4) || !(isFloat || isUnorm)) {
      return Failure(Reason::kModelBadAccessor,
                     name + " COLOR_0 must be three or four floats or normalised integers");
    }
    GAME_RETURN_IF_FAILED(sameCount(colors, "COLOR_0"));
    if (colors.components == 4) {
      GAME_RETURN_IF_FAILED(ReadVectors<4>(colors, name + " COLOR_0", out.colors));
    } else {
      std::vector<glm::vec3> rgb;
      GAME_RETURN_IF_FAILED(ReadVectors<3>(colors, name + " COLOR_0", rgb));
      out.colors.reserve(rgb.size());
      // Alpha 1 brings three-component colours to the same four-component form as the others.
      for (const glm::vec3& c : rgb) out.colors.emplace_back(c, 1.0F);
    }
  }

  std::vector<std::uint32_t> order;
  if (primitive.indices >= 0) {
    AccessorData indices;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, primitive.indices, name + " indices", indices));
    const bool indexType = indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                           indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                           indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    if (indices.components != 1 || !indexType || indices.normalized || indices.data == nullptr) {
      return Failure(Reason::kModelBadAccessor,
                     name + " indices must be unsigned integer scalars in a buffer view");
    }
    order.resize(indices.count);
    for (std::size_t i = 0; i < indices.count; ++i) {
      order[i] = indices.Index(i);
      // Rejected here so that later code can use the values as subscripts without testing them.
      // With 4 vertices, 3 passes and 4 fails.
      if (order[i] >= vertexCount) {
        return Failure(Reason::kModelBadIndex, name + " index " + std::to_string(i) + " is " +
                                                   std::to_string(order[i]) + ", vertex count " +
                                                   std::to_string(vertexCount));
      }
    }
  } else {
    // Without indices the vertices are taken in stored order; writing that out as 0, 1, 2 and so
    // on leaves a single path below.
    order.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) order[i] = static_cast<std::uint32_t>(i);
  }

  if (mode == TINYGLTF_MODE_TRIANGLES) {
    if (order.size() % 3 != 0) {
      return Failure(Reason::kModelBadAccessor, name + " has " + std::to_string(order.size()) +
                                                    " indices, not a multiple of 3");
    }
    out.triangles = std::move(order);
  } else {
    // From indices a, b, c, d a fan gives (a, b, c) and (a, c, d), a strip (a, b, c) and (c, b,
    // d). The strip swaps two corners on odd i because its winding alternates; without the swap,
    // every second triangle would face the other way.
    for (std::size_t i = 2; i < order.size(); ++i) {
      if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        out.triangles.insert(out.triangles.end(), {order[0], order[i - 1], order[i]});
      } else if (i % 2 == 0) {
        out.triangles.insert(out.triangles.end(), {order[i - 2], order[i - 1], order[i]});
      } else {
        out.triangles.insert(out.triangles.end(), {order[i - 1], order[i - 2], order[i]});
      }
    }
  }
  if (out.triangles.empty()) return Success();

  // Complete the frame: normals first (the tangents depend on them).
  std::vector<glm::vec3> generated;
  if (out.normals.empty()) {
    out.normals = GenerateNormals(out.positions, out.triangles);
  } else {
    // dot gives the squared length, so 1e-20 stands for a length of 1e-10. A shorter normal has no
    // direction worth keeping and is replaced by a generated one. Generation covers the whole
    // mesh, so it waits for the first such vertex and runs once.
    for (std::size_t v = 0; v < vertexCount; ++v) {
      glm::vec3& n = out.normals[v];
      if (glm::dot(n, n) > 1e-20F) {
        n = glm::normalize(n);
        continue;
      }
      if (generated.empty()) generated = GenerateNormals(out.positions, out.triangles);
      n = generated[v];
    }
  }
  if (out.tangents.empty()) {
    // From the set the normal texture reads, as the frame exists for it.
    const bool fromSet1 =
        NormalTextureSet(model, primitive.material) == 1 && !out.texcoords1.empty();
    GeneratedTangents frames = GenerateTangents(
        out.positions, out.normals, fromSet1 ? out.texcoords1 : out.texcoords, out.triangles);
    // sources lists vertices to duplicate: with 4 vertices and sources {2}, vertex 4 becomes a
    // copy of vertex 2. All filled arrays have to grow alike, as the new tangents and triangles
    // count the copies. From here vertexCount no longer matches the arrays.
    for (const std::uint32_t source : frames.sources) {
      out.positions.push_back(out.positions[source]);
      out.normals.push_back(out.normals[source]);
      out.texcoords.push_back(out.texcoords[source]);
      if (!out.texcoords1.empty()) out.texcoords1.push_back(out.texcoords1[source]);
      if (!out.colors.empty()) out.colors.push_back(out.colors[source]);
    }
    out.tangents = std::move(frames.tangents);
    out.triangles = std::move(frames.triangles);
    // Tested again because the copies can push a primitive that passed the first test over the
    // limit.
    if (out.positions.size() > kMaxModelVertices) {
      return Failure(Reason::kModelTooLarge, name + " has " + std::to_string(out.positions.size()) +
                                                 " vertices with its tangents");
    }
  } else {
    for (std::size_t v = 0; v < vertexCount; ++v) {
      // The file's tangents are fitted to the final normals, which may have been rescaled or
      // replaced above.
      out.tangents[v] = OrthonormalTangent(out.normals[v], out.tangents[v]);
    }
  }
  out.material = primitive.material;
  return Success();
}

// Needs a local with triangles, since ReadPrimitive completes normals and tangents for those and
// the vertex loop reads them untested. The flatness and size tests come before Slot, so a
// primitive turned away there converts no material and decodes no image.
Status AppendPrimitive(const LocalPrimitive& local, const glm::dmat4& gltfWorld,
                       GltfMaterials& materials, ModelData& out) {
  // The flip stands on the left, so it acts after gltfWorld, on world coordinates.
  const glm::dmat4 world = kToLeftHanded * gltfWorld;
  const glm::dmat3 linear(world);
  // The flip is included, so an ordinary node gives a negative value: identity -1, a uniform scale
  // of 2 gives -8, while a node mirroring x gives +1. The negated comparison below also drops a
  // NaN.
  const double determinant = glm::determinant(linear);
  // A transform that flattens the mesh leaves nothing visible and has no normal matrix.
  if (!(std::fabs(determinant) > 1e-18)) return Success();
  if (out.vertices.size() + local.positions.size() > kMaxModelVertices ||
      out.indices.size() + local.triangles.size() > kMaxModelIndices) {
    return Failure(Reason::kModelTooLarge, "more than " + std::to_string(kMaxModelVertices) +
                                               " vertices or " + std::to_string(kMaxModelIndices) +
                                               " indices");
  }
  // The inverse transpose keeps normals square to the surface under uneven scale. With scale (2,
  // 1, 1), normal (1, 1, 0) becomes (0.5, 1, 0) and tangent (1, -1, 0) becomes (2, -1, 0); their
  // dot product is still 0. The determinant test above makes the inverse possible.
  const glm::dmat3 normalMatrix = glm::transpose(glm::inverse(linear));
  // A mirroring transform (the z flip is one) turns the tangent frame's handedness and the
  // triangles' winding around; undoing both keeps every face and normal map the right way out.
  const bool mirrored = determinant < 0.0;
  const float handedness = mirrored ? -1.0F : 1.0F;

  PrimitiveData primitive;
  primitive.firstIndex = static_cast<std::uint32_t>(out.indices.size());
  primitive.indexCount = static_cast<std::uint32_t>(local.triangles.size());
  // Called before the loops, so a failure leaves out.vertices and out.indices as they were.
  GAME_RETURN_IF_FAILED(materials.Slot(local.material, primitive.material));
  const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
  for (std::size_t v = 0; v < local.positions.size(); ++v) {
    const glm::vec3 position(world * glm::dvec4(glm::dvec3(local.positions[v]), 1.0));
    glm::vec3 normal(normalMatrix * glm::dvec3(local.normals[v]));
    // A normal too short to normalize becomes (0, 1, 0), which avoids a division by zero.
    normal = glm::dot(normal, normal) > 1e-30F ? glm::normalize(normal) : glm::vec3(0, 1, 0);
    glm::vec3 tangent(linear * glm::dvec3(glm::vec3(local.tangents[v])));
    // The tangent lies in the surface, so it goes through linear and not normalMatrix. Uneven
    // scale can tilt it towards the normal, hence the second fitting.
    const glm::vec4 frame = OrthonormalTangent(normal, glm::vec4(tangent, local.tangents[v].w));
    tangent = glm::vec3(frame);
    // Under the flip alone, normal (0, 0, 1) becomes (0, 0, -1) and tangent (1, 0, 0) stays, so
    // the cross product is (0, -1, 0). With frame.w 1, handedness -1 turns it back to (0, 1, 0),
    // the direction it had in the file.
    const glm::vec3 binormal = glm::cross(normal, tangent) * (frame.w * handedness);
    // texcoord1 and color keep what Vertex{} gives them when the primitive has no such attribute.
    Vertex vertex{};
    std::memcpy(vertex.position, &position[0], sizeof(vertex.position));
    std::memcpy(vertex.normal, &normal[0], sizeof(vertex.normal));
    std::memcpy(vertex.tangent, &tangent[0], sizeof(vertex.tangent));
    std::memcpy(vertex.binormal, &binormal[0], sizeof(vertex.binormal));
    vertex.texcoord[0] = local.texcoords[v].x;
    vertex.texcoord[1] = local.texcoords[v].y;
    if (!local.texcoords1.empty()) {
      vertex.texcoord1[0] = local.texcoords1[v].x;
      vertex.texcoord1[1] = local.texcoords1[v].y;
    }
    if (!local.colors.empty()) {
      for (int k = 0; k < 4; ++k) vertex.color[k] = local.colors[v][k];
    }
    out.vertices.push_back(vertex);
  }
  // Local indices count from 0, and base moves them past the vertices already there. With 100 in
  // place, (0, 1, 2) becomes 100, 101, 102, or 100, 102, 101 when mirrored.
  for (std::size_t t = 0; t + 2 < local.triangles.size(); t += 3) {
    out.indices.push_back(base + local.triangles[t]);
    if (mirrored) {
      out.indices.push_back(base + local.triangles[t + 2]);
      out.indices.push_back(base + local.triangles[t + 1]);
    } else {
      out.indices.push_back(base + local.triangles[t + 1]);
      out.indices.push_back(base + local.triangles[t + 2]);
    }
  }
  out.primitives.push_back(primitive);
  return Success();
}

}  // namespace game::detail
