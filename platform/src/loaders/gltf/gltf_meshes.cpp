/*
 * Builds a ModelData's vertices and indices from glTF primitives in two steps. ReadPrimitive
 * checks the accessors, reads them into a LocalPrimitive in the mesh's own space, rewrites strips,
 * fans and loops as plain index lists and completes normals and tangents. AppendPrimitive takes
 * that result through a node's world matrix and the z flip, then adds it to the arrays the
 * primitives share. As the first step knows nothing of nodes, one LocalPrimitive can be appended
 * under several transforms. A LocalPrimitive whose triangles are empty may lack normals and
 * tangents, so it must not reach AppendPrimitive.
 */
#include "gltf_meshes.h"

#include <algorithm>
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

bool Finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The component types an attribute may have: float in core glTF (normalised unsigned bytes and
// shorts for texture coordinates too), and the integer types of KHR_mesh_quantization's table
// when the model uses that extension.
enum class AttributeKind { kPosition, kDirection, kTexcoord };

// Asked about integer types, as RequireAttributeType has let float through before. 32-bit unsigned
// integers are refused for the three kinds.
bool QuantizedTypeAllowed(AttributeKind kind, int type, bool normalized) {
  switch (kind) {
    case AttributeKind::kPosition:
      // The normalized flag does not matter here: raw integers are allowed too, and a node's scale
      // can bring them to size.
      return type == TINYGLTF_COMPONENT_TYPE_BYTE ||
             type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
             type == TINYGLTF_COMPONENT_TYPE_SHORT ||
             type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    case AttributeKind::kDirection:  // normals and tangents: signed and normalised only
      return normalized &&
             (type == TINYGLTF_COMPONENT_TYPE_BYTE || type == TINYGLTF_COMPONENT_TYPE_SHORT);
    case AttributeKind::kTexcoord:
      // Texture coordinates may have the same four types as positions, so the list is kept in one
      // place.
      return QuantizedTypeAllowed(AttributeKind::kPosition, type, normalized);
  }
  // The cases above return for the three kinds; this covers a value outside the enum.
  return false;
}

// The order of the tests decides the message: component count, then float, then the integers core
// glTF allows, then the extension's table, and last whether the model declares the extension. A
// normalised unsigned byte TEXCOORD passes without the extension; a plain short one is in the
// table but still fails unless KHR_mesh_quantization is declared.
Status RequireAttributeType(const tinygltf::Model& model, const AccessorData& a,
                            std::size_t components, AttributeKind kind, const std::string& what) {
  if (a.components != components) {
    return Failure(Reason::kModelBadAccessor,
                   what + " must have " + std::to_string(components) + " components");
  }
  if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) return Success();
  const bool coreTexcoord = kind == AttributeKind::kTexcoord && a.normalized &&
                            (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                             a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
  if (coreTexcoord) return Success();
  if (!QuantizedTypeAllowed(kind, a.componentType, a.normalized)) {
    return Failure(Reason::kModelBadAccessor,
                   what + " has component type " + std::to_string(a.componentType) +
                       (a.normalized ? " (normalised)" : "") +
                       ", which neither glTF nor KHR_mesh_quantization allows there");
  }
  const auto& used = model.extensionsUsed;
  if (std::find(used.begin(), used.end(), "KHR_mesh_quantization") == used.end()) {
    return Failure(Reason::kModelBadAccessor,
                   what +
                       " is not float: integer types need KHR_mesh_quantization, which the "
                       "model does not declare in extensionsUsed");
  }
  return Success();
}

// JOINTS_n / WEIGHTS_n (n = 0, 1) and the morph targets' deltas.
Status ReadSkinAndMorph(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                        const std::string& name, std::size_t vertexCount, LocalPrimitive& out) {
  // Absence is -2 rather than -1, so that a -1 stored in the attribute map still goes to
  // CheckedAccessor instead of passing for an attribute that is not there.
  const auto attribute = [&](const std::string& key) {
    const auto found = primitive.attributes.find(key);
    return found == primitive.attributes.end() ? -2 : found->second;
  };
  // The two sets fill eight influences a vertex. A set with neither attribute is passed over, and
  // a set with just one of them is an error, since joints and weights mean nothing apart.
  for (int set = 0; set < 2; ++set) {
    const std::string jointsKey = "JOINTS_" + std::to_string(set);
    const std::string weightsKey = "WEIGHTS_" + std::to_string(set);
    std::string jointsName = name;  // "mesh m primitive p JOINTS_n"
    jointsName += ' ';
    jointsName += jointsKey;
    std::string weightsName = name;
    weightsName += ' ';
    weightsName += weightsKey;
    const int jointsIndex = attribute(jointsKey);
    const int weightsIndex = attribute(weightsKey);
    if (jointsIndex == -2 && weightsIndex == -2) continue;
    if (jointsIndex == -2 || weightsIndex == -2) {
      jointsName += " and " + weightsKey;
      return Failure(Reason::kModelBadAnimation, jointsName + ": one is there without the other");
    }
    AccessorData joints;
    AccessorData weights;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, jointsIndex, jointsName, joints));
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, weightsIndex, weightsName, weights));
    // Joints are indices, so a normalised accessor, which stands for fractions, is refused.
    const bool jointType =
        !joints.normalized && (joints.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                               joints.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    const bool weightType =
        weights.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        (weights.normalized && (weights.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                weights.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT));
    if (joints.components != 4 || !jointType) {
      return Failure(Reason::kModelBadAccessor,
                     jointsName + " must be four unsigned bytes or shorts");
    }
    if (weights.components != 4 || !weightType) {
      return Failure(Reason::kModelBadAccessor,
                     weightsName + " must be four floats or normalised integers");
    }
    if (joints.count != vertexCount || weights.count != vertexCount) {
      jointsName += " or " + weightsKey;
      return Failure(Reason::kModelBadAccessor, jointsName + " count differs from POSITION");
    }
    // Sized at the first set found and filled with zeros, so the four slots of a set that is not
    // there keep weight 0 and add nothing.
    if (out.joints.empty()) {
      out.joints.assign(vertexCount, {});
      out.weights.assign(vertexCount, {});
    }
    // Set 0 takes slots 0 to 3 and set 1 slots 4 to 7: influence 2 of set 1 lands in slot 6.
    const std::size_t first = static_cast<std::size_t>(set) * 4;
    for (std::size_t v = 0; v < vertexCount; ++v) {
      for (std::size_t k = 0; k < 4; ++k) {
        const double w = weights.Component(v, k);
        if (!std::isfinite(w) || w < 0.0) {
          return Failure(Reason::kModelBadAccessor,
                         weightsName + " holds a weight that is not finite or negative");
        }
        out.joints[v][first + k] = static_cast<std::uint16_t>(joints.Component(v, k));
        out.weights[v][first + k] = static_cast<float>(w);
      }
    }
  }
  // Scales the weights to sum to 1 over both sets together, so this has to wait until both are
  // read. Weights 0.5, 0.25, 0.25 in set 0 and 1.0 in set 1 sum to 2 and become 0.25, 0.125, 0.125
  // and 0.5. A vertex whose weights are all zero stays so, which avoids dividing by zero.
  for (std::array<float, 8>& w : out.weights) {
    float sum = 0.0F;
    for (float x : w) sum += x;
    if (sum > 0.0F) {
      for (float& x : w) x /= sum;
    }
  }
  // The three outer arrays get one entry per target even where a target lacks the attribute, so
  // index t names the same target in each of them.
  const std::size_t targets = primitive.targets.size();
  out.positionDeltas.assign(targets, {});
  out.normalDeltas.assign(targets, {});
  out.tangentDeltas.assign(targets, {});
  for (std::size_t t = 0; t < targets; ++t) {
    const std::string target = name + " target " + std::to_string(t);
    // Leaves deltas empty when the target lacks the attribute. Tangent deltas are VEC3 as well: a
    // morph moves the direction, not the handedness in w.
    const auto read = [&](const char* key, std::vector<glm::vec3>& deltas) -> Status {
      const auto found = primitive.targets[t].find(key);
      if (found == primitive.targets[t].end()) return Success();
      AccessorData a;
      GAME_RETURN_IF_FAILED(CheckedAccessor(model, found->second, target + " " + key, a));
      if (a.components != 3 || a.count != vertexCount) {
        return Failure(Reason::kModelBadAccessor,
                       target + " " + key + " must be one VEC3 per vertex");
      }
      return ReadVectors<3>(a, target + " " + key, deltas);
    };
    GAME_RETURN_IF_FAILED(read("POSITION", out.positionDeltas[t]));
    GAME_RETURN_IF_FAILED(read("NORMAL", out.normalDeltas[t]));
    GAME_RETURN_IF_FAILED(read("TANGENT", out.tangentDeltas[t]));
    // The poser adds position deltas without checking: a target without any adds zeros.
    if (out.positionDeltas[t].empty()) out.positionDeltas[t].assign(vertexCount, glm::vec3(0.0F));
  }
  return Success();
}

// A line primitive as index pairs, a point primitive as one index a point. Without normals it
// faces glTF's +z (towards a default camera); its tangent frame is any one at right angles to that.
Status LinesOf(int mode, const std::vector<std::uint32_t>& order, const std::string& name,
               LocalPrimitive& out) {
  // From here on triangles holds index pairs for lines and single indices for points; the two
  // flags tell AppendPrimitive not to read it in threes.
  out.lines = mode != TINYGLTF_MODE_POINTS;
  out.points = mode == TINYGLTF_MODE_POINTS;
  if (out.points) {
    out.triangles = order;
  } else if (mode == TINYGLTF_MODE_LINE) {
    if (order.size() % 2 != 0) {
      return Failure(Reason::kModelBadAccessor, name + " has " + std::to_string(order.size()) +
                                                    " indices, not a multiple of 2");
    }
    out.triangles = order;
  } else {
    // A strip or loop joins neighbours: 4, 5, 6 gives the pairs (4, 5) and (5, 6), and a loop adds
    // (6, 4) below. Fewer than two indices give no pair.
    for (std::size_t i = 1; i < order.size(); ++i) {
      out.triangles.insert(out.triangles.end(), {order[i - 1], order[i]});
    }
    // With two points the closing pair would draw the one segment again, backwards.
    if (mode == TINYGLTF_MODE_LINE_LOOP && order.size() > 2) {
      out.triangles.insert(out.triangles.end(), {order.back(), order.front()});
    }
  }
  if (out.triangles.empty()) return Success();
  const std::size_t vertexCount = out.positions.size();
  // Has to be read before the next line fills the normals in. A primitive that came without
  // normals gets an unlit material in PrimitiveMaterial, as the made-up normal is no basis for
  // lighting.
  out.unlit = out.normals.empty();
  if (out.normals.empty()) out.normals.assign(vertexCount, glm::vec3(0, 0, 1));
  if (out.tangents.empty()) out.tangents.assign(vertexCount, glm::vec4(1, 0, 0, 1));
  for (std::size_t v = 0; v < vertexCount; ++v) {
    glm::vec3& n = out.normals[v];
    // The test is on the squared length, so normals of length 1e-10 or less, which normalize could
    // turn into non-finite values, are replaced.
    n = glm::dot(n, n) > 1e-20F ? glm::normalize(n) : glm::vec3(0, 0, 1);
    out.tangents[v] = OrthonormalTangent(n, out.tangents[v]);
  }
  return Success();
}

}  // namespace

// Both indices must be in range; they are not checked here. There are three outcomes: a failure, a
// success with data in out, or a success with out left empty and the reason in skipped. skipped is
// written only in the last case, so a caller that reuses the string must clear it first.
Status ReadPrimitive(const tinygltf::Model& model, std::size_t meshIndex,
                     std::size_t primitiveIndex, LocalPrimitive& out, std::string* skipped) {
  out = LocalPrimitive{};
  const tinygltf::Primitive& primitive = model.meshes[meshIndex].primitives[primitiveIndex];
  const std::string name = PrimitiveName(meshIndex, primitiveIndex);
  // A negative mode means the file gave none, and glTF's default is triangles.
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode > TINYGLTF_MODE_TRIANGLE_FAN) {
    return Failure(Reason::kModelBadAccessor,
                   name + ": mode " + std::to_string(mode) + " is not a glTF primitive mode");
  }
  const auto skip = [&](const std::string& why) {
    if (skipped != nullptr) *skipped = name + ": " + why;
    return Success();
  };
  const bool linesOrPoints = mode == TINYGLTF_MODE_LINE || mode == TINYGLTF_MODE_LINE_LOOP ||
                             mode == TINYGLTF_MODE_LINE_STRIP || mode == TINYGLTF_MODE_POINTS;
  const auto attribute = [&](const char* key) {
    const auto found = primitive.attributes.find(key);
    return found == primitive.attributes.end() ? -2 : found->second;
  };
  const int positionAccessor = attribute("POSITION");
  if (positionAccessor == -2) return skip("no POSITION attribute");

  AccessorData positions;
  GAME_RETURN_IF_FAILED(CheckedAccessor(model, positionAccessor, name + " POSITION", positions));
  GAME_RETURN_IF_FAILED(
      RequireAttributeType(model, positions, 3, AttributeKind::kPosition, name + " POSITION"));
  // Tested before the positions are read, so an oversized count costs no memory. Tangent
  // generation can add vertices, so the limit is tested again after it.
  if (positions.count > kMaxModelVertices) {
    return Failure(Reason::kModelTooLarge,
                   name + " has " + std::to_string(positions.count) + " vertices");
  }
  GAME_RETURN_IF_FAILED(ReadVectors<3>(positions, name + " POSITION", out.positions));
  const std::size_t vertexCount = positions.count;
  // The attributes are later indexed side by side by vertex number, so a shorter one would be read
  // past its end.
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
    GAME_RETURN_IF_FAILED(
        RequireAttributeType(model, normals, 3, AttributeKind::kDirection, name + " NORMAL"));
    GAME_RETURN_IF_FAILED(sameCount(normals, "NORMAL"));
    GAME_RETURN_IF_FAILED(ReadVectors<3>(normals, name + " NORMAL", out.normals));
  }
  if (const int index = attribute("TANGENT"); index != -2) {
    AccessorData tangents;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, index, name + " TANGENT", tangents));
    GAME_RETURN_IF_FAILED(
        RequireAttributeType(model, tangents, 4, AttributeKind::kDirection, name + " TANGENT"));
    GAME_RETURN_IF_FAILED(sameCount(tangents, "TANGENT"));
    GAME_RETURN_IF_FAILED(ReadVectors<4>(tangents, name + " TANGENT", out.tangents));
  }
  // Leaves values empty when the set is absent; the two calls below treat that differently.
  const auto readTexcoords = [&](const char* key, std::vector<glm::vec2>& values) -> Status {
    const int index = attribute(key);
    if (index == -2) return Success();
    AccessorData texcoords;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, index, name + " " + key, texcoords));
    GAME_RETURN_IF_FAILED(
        RequireAttributeType(model, texcoords, 2, AttributeKind::kTexcoord, name + " " + key));
    GAME_RETURN_IF_FAILED(sameCount(texcoords, key));
    return ReadVectors<2>(texcoords, name + " " + key, values);
  };
  GAME_RETURN_IF_FAILED(readTexcoords("TEXCOORD_0", out.texcoords));
  // Set 0 is filled with zeros because AppendPrimitive and the tangent generation read it without
  // asking. Set 1 may stay empty, which its users test for.
  if (out.texcoords.empty()) out.texcoords.assign(vertexCount, glm::vec2(0.0F));
  GAME_RETURN_IF_FAILED(readTexcoords("TEXCOORD_1", out.texcoords1));
  if (const int index = attribute("COLOR_0"); index != -2) {
    AccessorData colors;
    GAME_RETURN_IF_FAILED(CheckedAccessor(model, index, name + " COLOR_0", colors));
    const bool isFloat = colors.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    const bool isUnorm =
        colors.normalized && (colors.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                              colors.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    // COLOR_0 has its own test instead of RequireAttributeType: it may have three or four
    // components, and its normalised unsigned types need no extension.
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
      // Three-component colours are opaque: (0.2, 0.4, 0.6) becomes (0.2, 0.4, 0.6, 1).
      for (const glm::vec3& c : rgb) out.colors.emplace_back(c, 1.0F);
    }
  }

  GAME_RETURN_IF_FAILED(ReadSkinAndMorph(model, primitive, name, vertexCount, out));

  std::vector<std::uint32_t> order;
  // Without indices the vertices are used in order, 0, 1, 2 and so on, so the code below handles
  // indexed and plain primitives alike.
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
      // This is the one range check on indices. The normal and tangent generation and
      // AppendPrimitive's offsets rely on it.
      if (order[i] >= vertexCount) {
        return Failure(Reason::kModelBadIndex, name + " index " + std::to_string(i) + " is " +
                                                   std::to_string(order[i]) + ", vertex count " +
                                                   std::to_string(vertexCount));
      }
    }
  } else {
    order.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) order[i] = static_cast<std::uint32_t>(i);
  }

  if (linesOrPoints) {
    // Set before the call, as LinesOf does not touch the material and its result is returned
    // directly.
    out.material = primitive.material;
    return LinesOf(mode, order, name, out);
  }
  if (mode == TINYGLTF_MODE_TRIANGLES) {
    if (order.size() % 3 != 0) {
      return Failure(Reason::kModelBadAccessor, name + " has " + std::to_string(order.size()) +
                                                    " indices, not a multiple of 3");
    }
    out.triangles = std::move(order);
  } else {
    // A fan shares its first vertex: 0, 1, 2, 3 gives (0, 1, 2) and (0, 2, 3). A strip reuses the
    // last two, and swaps them in odd triangles to keep the winding the same: 0, 1, 2, 3, 4 gives
    // (0, 1, 2), (2, 1, 3) and (2, 3, 4). Fewer than three indices give no triangle.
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
  // Nothing to draw: a success with empty triangles, before the frame is completed.
  if (out.triangles.empty()) return Success();

  // Complete the frame: normals first (the tangents depend on them).
  std::vector<glm::vec3> generated;
  if (out.normals.empty()) {
    out.normals = GenerateNormals(out.positions, out.triangles);
  } else {
    for (std::size_t v = 0; v < vertexCount; ++v) {
      glm::vec3& n = out.normals[v];
      if (glm::dot(n, n) > 1e-20F) {
        n = glm::normalize(n);
        continue;
      }
      // Made at the first normal too short to normalise and then kept, so a mesh with sound
      // normals does not pay for it and one with many bad ones pays once.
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
    // Each entry of sources names the vertex that a new one at the end copies: with 100 vertices,
    // sources 7 and 7 make vertices 100 and 101, both copies of vertex 7. Every per-vertex array
    // of LocalPrimitive has to grow here, or the new indices would run past its end; a new
    // per-vertex field needs its own line. Pushing back a vector's own element is well defined
    // even when it reallocates.
    for (const std::uint32_t source : frames.sources) {
      out.positions.push_back(out.positions[source]);
      out.normals.push_back(out.normals[source]);
      out.texcoords.push_back(out.texcoords[source]);
      if (!out.texcoords1.empty()) out.texcoords1.push_back(out.texcoords1[source]);
      if (!out.colors.empty()) out.colors.push_back(out.colors[source]);
      if (!out.joints.empty()) {
        out.joints.push_back(out.joints[source]);
        out.weights.push_back(out.weights[source]);
      }
      for (auto* deltas : {&out.positionDeltas, &out.normalDeltas, &out.tangentDeltas}) {
        for (std::vector<glm::vec3>& target : *deltas) {
          // An empty delta array means the target has no such attribute and must stay empty.
          if (!target.empty()) target.push_back(target[source]);
        }
      }
    }
    // The tangents and triangles refer to the vertices with the copies added, so they are taken
    // over together, after the loop.
    out.tangents = std::move(frames.tangents);
    out.triangles = std::move(frames.triangles);
    if (out.positions.size() > kMaxModelVertices) {
      return Failure(Reason::kModelTooLarge, name + " has " + std::to_string(out.positions.size()) +
                                                 " vertices with its tangents");
    }
  } else {
    // Runs after the normals are repaired, since each tangent is fitted to its final normal. No
    // vertices are added on this path, so vertexCount still holds.
    for (std::size_t v = 0; v < vertexCount; ++v) {
      out.tangents[v] = OrthonormalTangent(out.normals[v], out.tangents[v]);
    }
  }
  out.material = primitive.material;
  return Success();
}

// Gives the material's index in out.materials, or that of an unlit copy when the primitive needs
// one and the material is lit. The copy leaves the original lit for other primitives. unlitCopies
// holds indices into out.materials, so it must be kept across calls and belong to the same out.
Status PrimitiveMaterial(const LocalPrimitive& local, GltfMaterials& materials,
                         std::map<std::uint32_t, std::uint32_t>& unlitCopies, ModelData& out,
                         std::uint32_t& material) {
  GAME_RETURN_IF_FAILED(materials.Slot(local.material, material));
  if (!local.unlit || out.materials[material].unlit) return Success();
  const auto found = unlitCopies.find(material);
  if (found != unlitCopies.end()) {
    material = found->second;
    return Success();
  }
  // A copy by value: a reference into out.materials could dangle once push_back reallocates.
  MaterialData copy = out.materials[material];
  copy.unlit = true;
  out.materials.push_back(copy);
  // With five materials, the copy of material 3 becomes number 5, and the map then sends 3 to 5
  // for later primitives.
  const auto made = static_cast<std::uint32_t>(out.materials.size() - 1);
  unlitCopies.emplace(material, made);
  material = made;
  return Success();
}

// May succeed without adding anything, when the transform is flat. A failure in the vertex loop
// comes after some vertices are already in out, so out is not usable then.
Status AppendPrimitive(const LocalPrimitive& local, const glm::dmat4& gltfWorld,
                       GltfMaterials& materials,
                       std::map<std::uint32_t, std::uint32_t>& unlitCopies, ModelData& out) {
  // The flip stands on the left, so it acts after the node transforms: a world position (1, 2, 3)
  // ends at (1, 2, -3).
  const glm::dmat4 world = kToLeftHanded * gltfWorld;
  const glm::dmat3 linear(world);
  // The sign tells whether the transform mirrors, the size how much it scales volume: a uniform
  // scale of 0.001 gives 1e-9 in size, well above the limit for flat transforms below.
  const double determinant = glm::determinant(linear);
  // Each node's own transform is finite, but their product may not be.
  if (!std::isfinite(determinant) || !Finite(glm::vec3(world[3]))) {
    return Failure(Reason::kModelNotFinite, "the node transforms multiply to a non-finite matrix");
  }
  // A transform that flattens the mesh leaves nothing visible and has no normal matrix.
  if (!(std::fabs(determinant) > 1e-18)) return Success();
  // These are totals over the whole model, tested before anything of this primitive is added.
  if (out.vertices.size() + local.positions.size() > kMaxModelVertices ||
      out.indices.size() + local.triangles.size() > kMaxModelIndices) {
    return Failure(Reason::kModelTooLarge, "more than " + std::to_string(kMaxModelVertices) +
                                               " vertices or " + std::to_string(kMaxModelIndices) +
                                               " indices");
  }
  // Keeps normals at right angles to the surface under uneven scale. With scale (2, 1, 1) the
  // surface direction (-1, 1, 0) becomes (-2, 1, 0) and its normal (1, 1, 0) becomes (0.5, 1, 0):
  // still perpendicular, which the plain matrix would not give.
  const glm::dmat3 normalMatrix = glm::transpose(glm::inverse(linear));
  // A mirroring transform (the z flip is one) turns the tangent frame's handedness and the
  // triangles' winding around; undoing both keeps every face and normal map the right way out.
  const bool mirrored = determinant < 0.0;
  const float handedness = mirrored ? -1.0F : 1.0F;

  PrimitiveData primitive;
  // Read before this primitive's indices are added, as base below is before its vertices.
  primitive.firstIndex = static_cast<std::uint32_t>(out.indices.size());
  primitive.indexCount = static_cast<std::uint32_t>(local.triangles.size());
  primitive.lines = local.lines;
  primitive.points = local.points;
  GAME_RETURN_IF_FAILED(PrimitiveMaterial(local, materials, unlitCopies, out, primitive.material));
  const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
  for (std::size_t v = 0; v < local.positions.size(); ++v) {
    // Worked out in double and narrowed at the end, so the node matrix loses no precision early. A
    // value too large for float is caught by the Finite test below.
    const glm::vec3 position(world * glm::dvec4(glm::dvec3(local.positions[v]), 1.0));
    glm::vec3 normal(normalMatrix * glm::dvec3(local.normals[v]));
    // A normal that vanishes, or a NaN, which compares false, becomes straight up.
    normal = glm::dot(normal, normal) > 1e-30F ? glm::normalize(normal) : glm::vec3(0, 1, 0);
    // A tangent lies along the surface, so it takes the plain matrix, not the normal matrix.
    // Uneven scale can spoil its right angle to the normal, which is why it is fitted again.
    glm::vec3 tangent(linear * glm::dvec3(glm::vec3(local.tangents[v])));
    const glm::vec4 frame = OrthonormalTangent(normal, glm::vec4(tangent, local.tangents[v].w));
    tangent = glm::vec3(frame);
    // For an identity node the flip turns normal (0, 0, 1) into (0, 0, -1), and its cross product
    // with tangent (1, 0, 0) is (0, -1, 0). With w 1, handedness -1 turns that back to (0, 1, 0),
    // the binormal before the flip.
    const glm::vec3 binormal = glm::cross(normal, tangent) * (frame.w * handedness);
    Vertex vertex{};
    std::memcpy(vertex.position, &position[0], sizeof(vertex.position));
    std::memcpy(vertex.normal, &normal[0], sizeof(vertex.normal));
    std::memcpy(vertex.tangent, &tangent[0], sizeof(vertex.tangent));
    std::memcpy(vertex.binormal, &binormal[0], sizeof(vertex.binormal));
    if (!Finite(position) || !Finite(normal) || !Finite(tangent) || !Finite(binormal)) {
      return Failure(Reason::kModelNotFinite,
                     "a vertex position, normal or tangent is not finite after the node "
                     "transforms");
    }
    vertex.texcoord[0] = local.texcoords[v].x;
    vertex.texcoord[1] = local.texcoords[v].y;
    // Without a second set, or without colours below, the vertex keeps its initial values.
    if (!local.texcoords1.empty()) {
      vertex.texcoord1[0] = local.texcoords1[v].x;
      vertex.texcoord1[1] = local.texcoords1[v].y;
    }
    if (!local.colors.empty()) {
      for (int k = 0; k < 4; ++k) vertex.color[k] = local.colors[v][k];
    }
    out.vertices.push_back(vertex);
  }
  if (local.lines || local.points) {
    // Lines and points have no winding to undo, so the indices are just moved up by base.
    for (const std::uint32_t index : local.triangles) out.indices.push_back(base + index);
  }
  // Swapping the last two corners reverses the winding: with base 100, the triangle (0, 1, 2)
  // under a mirroring transform becomes 100, 102, 101.
  for (std::size_t t = 0; !local.lines && !local.points && t + 2 < local.triangles.size(); t += 3) {
    out.indices.push_back(base + local.triangles[t]);
    if (mirrored) {
      out.indices.push_back(base + local.triangles[t + 2]);
      out.indices.push_back(base + local.triangles[t + 1]);
    } else {
      out.indices.push_back(base + local.triangles[t + 1]);
      out.indices.push_back(base + local.triangles[t + 2]);
    }
  }
  // Added last, so a primitive in the list has its full range of indices behind it.
  out.primitives.push_back(primitive);
  return Success();
}

}  // namespace game::detail
