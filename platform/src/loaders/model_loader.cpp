#include "model_loader.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <new>
#include <utility>

#include "gltf_files.h"
#include "image_decode.h"
#include "log.h"
#include "tangents.h"

namespace game::detail {
namespace {

constexpr std::uint32_t kGlbMagic = 0x46546C67u;      // "glTF"
constexpr std::uint32_t kGlbJsonChunk = 0x4E4F534Au;  // "JSON"
constexpr std::uint32_t kGlbBinChunk = 0x004E4942u;   // "BIN\0"
constexpr std::size_t kGlbHeaderBytes = 12;
constexpr std::size_t kGlbChunkHeaderBytes = 8;
constexpr std::size_t kMaxByteStride = 252;

// The z flip from glTF's right-handed world into the library's left-handed one.
const glm::dmat4 kToLeftHanded = glm::scale(glm::dmat4(1.0), glm::dvec3(1.0, 1.0, -1.0));

class Failure {
 public:
  Failure(Reason reason, std::string detail) : reason_(reason), detail_(std::move(detail)) {}
  Reason reason() const { return reason_; }
  const std::string& detail() const { return detail_; }

 private:
  Reason reason_;
  std::string detail_;
};

// Checks fail by throwing Failure; LoadModelDataFromMemory turns it into the returned reason.
[[noreturn]] void Fail(Reason reason, std::string detail) {
  throw Failure(reason, std::move(detail));
}

std::uint32_t ReadLittleWord(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// tinygltf 2.7 trusts the GLB header's lengths; they are checked here first. Returns the JSON
// chunk's range.
void CheckGlb(const std::uint8_t* bytes, std::size_t size, std::size_t& jsonOffset,
              std::size_t& jsonLength) {
  if (size < kGlbHeaderBytes + kGlbChunkHeaderBytes)
    Fail(Reason::kModelParseFailed, "GLB header truncated");
  if (ReadLittleWord(bytes + 4) != 2) Fail(Reason::kModelParseFailed, "GLB version is not 2");
  if (ReadLittleWord(bytes + 8) != size)
    Fail(Reason::kModelParseFailed, "GLB length does not match the file");
  const std::size_t chunkLength = ReadLittleWord(bytes + 12);
  if (ReadLittleWord(bytes + 16) != kGlbJsonChunk)
    Fail(Reason::kModelParseFailed, "GLB has no JSON chunk first");
  if (chunkLength > size - kGlbHeaderBytes - kGlbChunkHeaderBytes) {
    Fail(Reason::kModelParseFailed, "GLB JSON chunk runs past the end");
  }
  jsonOffset = kGlbHeaderBytes + kGlbChunkHeaderBytes;
  jsonLength = chunkLength;
  std::size_t next = jsonOffset + chunkLength;
  if (next < size) {
    if (size - next < kGlbChunkHeaderBytes)
      Fail(Reason::kModelParseFailed, "GLB chunk header truncated");
    const std::size_t binLength = ReadLittleWord(bytes + next);
    const std::uint32_t type = ReadLittleWord(bytes + next + 4);
    if (type == kGlbBinChunk && binLength > size - next - kGlbChunkHeaderBytes) {
      Fail(Reason::kModelBadBuffer, "GLB binary chunk runs past the end");
    }
  }
}

// tinygltf parses extras recursively, so nesting is bounded before it sees the text.
void CheckJsonDepth(const std::uint8_t* text, std::size_t length) {
  if (length > kMaxModelJsonBytes) {
    Fail(Reason::kFileTooLarge, "JSON of " + std::to_string(length) + " bytes, more than " +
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
        Fail(Reason::kModelParseFailed,
             "JSON nested deeper than " + std::to_string(kMaxModelJsonDepth));
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// tinygltf hands buffer-view images to this callback with a pointer it has not checked, so those
// bytes are never touched here: they are read later from a checked view. Data URIs and files
// arrive in a vector of exactly size bytes and are kept for decoding.
using ImageBytes = std::map<int, std::vector<std::uint8_t>>;

bool RecordImageBytes(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user) {
  if (image == nullptr || image->bufferView >= 0 || bytes == nullptr || size <= 0) return true;
  (*static_cast<ImageBytes*>(user))[index].assign(bytes, bytes + size);
  return true;
}

std::size_t ComponentBytes(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

std::size_t ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    default:
      return 0;  // matrices are no vertex attribute or index type the loader reads
  }
}

// A checked accessor: every element lies inside its buffer. data is null for an accessor without
// a buffer view, whose elements are all zero.
struct AccessorData {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  int componentType = 0;
  std::size_t components = 0;
  bool normalized = false;

  double Component(std::size_t element, std::size_t component) const {
    if (data == nullptr) return 0.0;
    const std::uint8_t* at = data + element * stride + component * ComponentBytes(componentType);
    switch (componentType) {
      case TINYGLTF_COMPONENT_TYPE_BYTE: {
        std::int8_t v;
        std::memcpy(&v, at, 1);
        return normalized ? std::fmax(v / 127.0, -1.0) : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return normalized ? *at / 255.0 : *at;
      case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return normalized ? std::fmax(v / 32767.0, -1.0) : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return normalized ? v / 65535.0 : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
      }
      default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
      }
    }
  }

  std::uint32_t Index(std::size_t element) const {
    if (data == nullptr) return 0;
    const std::uint8_t* at = data + element * stride;
    if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) return *at;
    if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return v;
    }
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
};

struct ViewSpan {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::size_t stride = 0;
  std::size_t offset = 0;  // in its buffer, for alignment checks
};

ViewSpan CheckedView(const tinygltf::Model& model, int index, const std::string& user) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.bufferViews.size()) {
    Fail(Reason::kModelBadBufferView,
         user + " refers to buffer view " + std::to_string(index) + ", which does not exist");
  }
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(index)];
  const std::string name = "buffer view " + std::to_string(index);
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    Fail(Reason::kModelBadBufferView,
         name + " refers to buffer " + std::to_string(view.buffer) + ", which does not exist");
  }
  const std::vector<unsigned char>& buffer =
      model.buffers[static_cast<std::size_t>(view.buffer)].data;
  if (view.byteLength == 0 || view.byteLength > buffer.size() ||
      view.byteOffset > buffer.size() - view.byteLength) {
    Fail(Reason::kModelBadBufferView, name + " (offset " + std::to_string(view.byteOffset) +
                                          ", length " + std::to_string(view.byteLength) +
                                          ") runs past its buffer of " +
                                          std::to_string(buffer.size()) + " bytes");
  }
  if (view.byteStride != 0 && (view.byteStride < 4 || view.byteStride > kMaxByteStride)) {
    Fail(Reason::kModelBadBufferView, name + " has byte stride " + std::to_string(view.byteStride));
  }
  return {buffer.data() + view.byteOffset, view.byteLength, view.byteStride, view.byteOffset};
}

AccessorData CheckedAccessor(const tinygltf::Model& model, int index, const std::string& user) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    Fail(Reason::kModelBadAccessor,
         user + " refers to accessor " + std::to_string(index) + ", which does not exist");
  }
  const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
  const std::string name = "accessor " + std::to_string(index) + " (" + user + ")";
  if (accessor.sparse.isSparse)
    Fail(Reason::kModelBadAccessor, name + " is sparse, which is not supported");
  AccessorData out;
  out.componentType = accessor.componentType;
  out.components = ComponentCount(accessor.type);
  out.normalized = accessor.normalized;
  out.count = accessor.count;
  const std::size_t componentBytes = ComponentBytes(accessor.componentType);
  if (componentBytes == 0 || out.components == 0) {
    Fail(Reason::kModelBadAccessor, name + " has component type " +
                                        std::to_string(accessor.componentType) + " and type " +
                                        std::to_string(accessor.type));
  }
  if (out.count == 0) Fail(Reason::kModelBadAccessor, name + " has no elements");
  if (out.count > kMaxModelIndices)
    Fail(Reason::kModelTooLarge, name + " has " + std::to_string(out.count) + " elements");
  if (accessor.bufferView < 0) return out;  // all zeros

  const ViewSpan view = CheckedView(model, accessor.bufferView, name);
  const std::size_t elementBytes = componentBytes * out.components;
  out.stride = view.stride != 0 ? view.stride : elementBytes;
  if (out.stride < elementBytes) {
    Fail(Reason::kModelBadBufferView, name + ": byte stride " + std::to_string(out.stride) +
                                          " is smaller than an element of " +
                                          std::to_string(elementBytes));
  }
  if (accessor.byteOffset % componentBytes != 0 ||
      (view.offset + accessor.byteOffset) % componentBytes != 0 ||
      out.stride % componentBytes != 0) {
    Fail(Reason::kModelBadAccessor, name + " is not aligned to its component size");
  }
  // count <= kMaxModelIndices and stride <= 252, so none of this overflows 64 bits.
  const std::uint64_t end = static_cast<std::uint64_t>(accessor.byteOffset) +
                            static_cast<std::uint64_t>(out.stride) * (out.count - 1) + elementBytes;
  if (accessor.byteOffset > view.length || end > view.length) {
    Fail(Reason::kModelBadAccessor, name + " runs past its buffer view (" + std::to_string(end) +
                                        " > " + std::to_string(view.length) + " bytes)");
  }
  out.data = view.data + accessor.byteOffset;
  return out;
}

void RequireFloat(const AccessorData& a, std::size_t components, const std::string& what) {
  if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.components != components) {
    Fail(Reason::kModelBadAccessor, what + " must be " + std::to_string(components) + " floats");
  }
}

template <int N>
std::vector<glm::vec<N, float>> ReadVectors(const AccessorData& a, const std::string& what) {
  std::vector<glm::vec<N, float>> values(a.count);
  for (std::size_t i = 0; i < a.count; ++i) {
    for (int k = 0; k < N; ++k) {
      const double value = a.Component(i, static_cast<std::size_t>(k));
      if (!std::isfinite(value))
        Fail(Reason::kModelBadAccessor, what + " holds a value that is not finite");
      values[i][k] = static_cast<float>(value);
    }
  }
  return values;
}

std::string PrimitiveName(std::size_t mesh, std::size_t primitive) {
  return "mesh " + std::to_string(mesh) + " primitive " + std::to_string(primitive);
}

// One mesh primitive as triangles in the model's own space, with a complete tangent frame.
struct LocalPrimitive {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec4> tangents;
  std::vector<glm::vec2> texcoords;
  std::vector<std::uint32_t> triangles;
  int material = -1;
};

// False when the primitive has nothing to draw as triangles (no positions, points or lines).
bool ReadPrimitive(const tinygltf::Model& model, std::size_t meshIndex, std::size_t primitiveIndex,
                   LocalPrimitive& out) {
  const tinygltf::Primitive& primitive = model.meshes[meshIndex].primitives[primitiveIndex];
  const std::string name = PrimitiveName(meshIndex, primitiveIndex);
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
      mode != TINYGLTF_MODE_TRIANGLE_FAN) {
    return false;
  }
  const auto attribute = [&](const char* key) {
    const auto found = primitive.attributes.find(key);
    return found == primitive.attributes.end() ? -2 : found->second;
  };
  const int positionAccessor = attribute("POSITION");
  if (positionAccessor == -2) return false;

  const AccessorData positions = CheckedAccessor(model, positionAccessor, name + " POSITION");
  RequireFloat(positions, 3, name + " POSITION");
  if (positions.count > kMaxModelVertices) {
    Fail(Reason::kModelTooLarge, name + " has " + std::to_string(positions.count) + " vertices");
  }
  out.positions = ReadVectors<3>(positions, name + " POSITION");
  const std::size_t vertexCount = positions.count;
  const auto sameCount = [&](const AccessorData& a, const char* key) {
    if (a.count != vertexCount) {
      Fail(Reason::kModelBadAccessor, name + " " + key + " has " + std::to_string(a.count) +
                                          " elements, POSITION " + std::to_string(vertexCount));
    }
  };

  if (const int index = attribute("NORMAL"); index != -2) {
    const AccessorData normals = CheckedAccessor(model, index, name + " NORMAL");
    RequireFloat(normals, 3, name + " NORMAL");
    sameCount(normals, "NORMAL");
    out.normals = ReadVectors<3>(normals, name + " NORMAL");
  }
  if (const int index = attribute("TANGENT"); index != -2) {
    const AccessorData tangents = CheckedAccessor(model, index, name + " TANGENT");
    RequireFloat(tangents, 4, name + " TANGENT");
    sameCount(tangents, "TANGENT");
    out.tangents = ReadVectors<4>(tangents, name + " TANGENT");
  }
  if (const int index = attribute("TEXCOORD_0"); index != -2) {
    const AccessorData texcoords = CheckedAccessor(model, index, name + " TEXCOORD_0");
    const bool isFloat = texcoords.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    const bool isUnorm =
        texcoords.normalized && (texcoords.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                 texcoords.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    if (texcoords.components != 2 || !(isFloat || isUnorm)) {
      Fail(Reason::kModelBadAccessor,
           name + " TEXCOORD_0 must be two floats or normalised integers");
    }
    sameCount(texcoords, "TEXCOORD_0");
    out.texcoords = ReadVectors<2>(texcoords, name + " TEXCOORD_0");
  } else {
    out.texcoords.assign(vertexCount, glm::vec2(0.0F));
  }

  std::vector<std::uint32_t> order;
  if (primitive.indices >= 0) {
    const AccessorData indices = CheckedAccessor(model, primitive.indices, name + " indices");
    const bool indexType = indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                           indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                           indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    if (indices.components != 1 || !indexType || indices.normalized || indices.data == nullptr) {
      Fail(Reason::kModelBadAccessor,
           name + " indices must be unsigned integer scalars in a buffer view");
    }
    order.resize(indices.count);
    for (std::size_t i = 0; i < indices.count; ++i) {
      order[i] = indices.Index(i);
      if (order[i] >= vertexCount) {
        Fail(Reason::kModelBadIndex, name + " index " + std::to_string(i) + " is " +
                                         std::to_string(order[i]) + ", vertex count " +
                                         std::to_string(vertexCount));
      }
    }
  } else {
    order.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) order[i] = static_cast<std::uint32_t>(i);
  }

  if (mode == TINYGLTF_MODE_TRIANGLES) {
    if (order.size() % 3 != 0) {
      Fail(Reason::kModelBadAccessor,
           name + " has " + std::to_string(order.size()) + " indices, not a multiple of 3");
    }
    out.triangles = std::move(order);
  } else {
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
  if (out.triangles.empty()) return false;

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
      if (generated.empty()) generated = GenerateNormals(out.positions, out.triangles);
      n = generated[v];
    }
  }
  if (out.tangents.empty()) {
    out.tangents = GenerateTangents(out.positions, out.normals, out.texcoords, out.triangles);
  } else {
    for (std::size_t v = 0; v < vertexCount; ++v) {
      out.tangents[v] = OrthonormalTangent(out.normals[v], out.tangents[v]);
    }
  }
  out.material = primitive.material;
  return true;
}

glm::dmat4 NodeTransform(const tinygltf::Node& node, std::size_t index) {
  const std::string name = "node " + std::to_string(index);
  glm::dmat4 local(1.0);
  if (!node.matrix.empty()) {
    if (node.matrix.size() != 16)
      Fail(Reason::kModelBadNode, name + " matrix does not have 16 numbers");
    local = glm::make_mat4(node.matrix.data());  // column-major, as glTF stores it
  } else {
    glm::dvec3 translation(0.0);
    glm::dquat rotation(1.0, 0.0, 0.0, 0.0);
    glm::dvec3 scale(1.0);
    if (!node.translation.empty()) {
      if (node.translation.size() != 3)
        Fail(Reason::kModelBadNode, name + " translation is not 3 numbers");
      translation = glm::make_vec3(node.translation.data());
    }
    if (!node.rotation.empty()) {
      if (node.rotation.size() != 4)
        Fail(Reason::kModelBadNode, name + " rotation is not 4 numbers");
      // glTF stores x, y, z, w; glm's constructor takes w first.
      rotation = glm::dquat(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
      const double length = glm::length(rotation);
      if (!(length > 1e-12))
        Fail(Reason::kModelBadNode, name + " rotation is not a unit quaternion");
      rotation = rotation / length;
    }
    if (!node.scale.empty()) {
      if (node.scale.size() != 3) Fail(Reason::kModelBadNode, name + " scale is not 3 numbers");
      scale = glm::make_vec3(node.scale.data());
    }
    local = glm::translate(glm::dmat4(1.0), translation) * glm::mat4_cast(rotation) *
            glm::scale(glm::dmat4(1.0), scale);
  }
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(local[c][r]))
        Fail(Reason::kModelBadNode, name + " transform is not finite");
    }
  }
  return local;
}

struct MeshInstance {
  std::size_t mesh;
  glm::dmat4 world;  // glTF space
};

// Walks the scene's node trees; every node is reached at most once (a node with two parents or a
// loop is malformed), at most kMaxNodeDepth below its root.
std::vector<MeshInstance> CollectInstances(const tinygltf::Model& model) {
  const std::size_t nodeCount = model.nodes.size();
  std::vector<MeshInstance> instances;
  if (nodeCount == 0) {
    // A file of bare meshes: each drawn once, untransformed.
    for (std::size_t m = 0; m < model.meshes.size(); ++m) instances.push_back({m, glm::dmat4(1.0)});
    return instances;
  }
  std::vector<int> parents(nodeCount, 0);
  for (std::size_t n = 0; n < nodeCount; ++n) {
    for (int child : model.nodes[n].children) {
      if (child < 0 || static_cast<std::size_t>(child) >= nodeCount) {
        Fail(Reason::kModelBadNode, "node " + std::to_string(n) + " has child " +
                                        std::to_string(child) + ", which does not exist");
      }
      if (++parents[static_cast<std::size_t>(child)] > 1) {
        Fail(Reason::kModelBadNode, "node " + std::to_string(child) + " has more than one parent");
      }
    }
  }
  // With at most one parent each, following parents from any node either ends at a root or
  // runs around a loop. Nodes already known to end at a root stop the walk early.
  {
    std::vector<int> parentOf(nodeCount, -1);
    for (std::size_t n = 0; n < nodeCount; ++n) {
      for (int child : model.nodes[n].children)
        parentOf[static_cast<std::size_t>(child)] = static_cast<int>(n);
    }
    std::vector<std::size_t> walk(nodeCount,
                                  0);  // 0: unknown, n + 1: on the walk from n, max: ends at a root
    const std::size_t kEndsAtRoot = static_cast<std::size_t>(-1);
    for (std::size_t start = 0; start < nodeCount; ++start) {
      std::size_t at = start;
      while (walk[at] == 0) {
        walk[at] = start + 1;
        if (parentOf[at] < 0) break;
        at = static_cast<std::size_t>(parentOf[at]);
      }
      if (walk[at] == start + 1 && parentOf[at] >= 0) {
        Fail(Reason::kModelBadNode, "node " + std::to_string(at) + " is its own ancestor (a loop)");
      }
      for (at = start; walk[at] == start + 1; at = static_cast<std::size_t>(parentOf[at])) {
        walk[at] = kEndsAtRoot;
        if (parentOf[at] < 0) break;
      }
    }
  }
  std::vector<int> roots;
  const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (!model.scenes.empty()) {
    if (static_cast<std::size_t>(sceneIndex) >= model.scenes.size()) {
      Fail(Reason::kModelBadNode,
           "default scene " + std::to_string(sceneIndex) + " does not exist");
    }
    roots = model.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
  } else {
    for (std::size_t n = 0; n < nodeCount; ++n) {
      if (parents[n] == 0) roots.push_back(static_cast<int>(n));
    }
  }
  std::vector<bool> visited(nodeCount, false);
  struct Pending {
    std::size_t node;
    glm::dmat4 parentWorld;
    int depth;
  };
  for (int root : roots) {
    if (root < 0 || static_cast<std::size_t>(root) >= nodeCount) {
      Fail(Reason::kModelBadNode, "scene root " + std::to_string(root) + " does not exist");
    }
    std::vector<Pending> stack{{static_cast<std::size_t>(root), glm::dmat4(1.0), 0}};
    while (!stack.empty()) {
      const Pending pending = stack.back();
      stack.pop_back();
      if (visited[pending.node]) {
        Fail(Reason::kModelBadNode,
             "node " + std::to_string(pending.node) + " is reached twice (a loop?)");
      }
      if (pending.depth > kMaxNodeDepth) {
        Fail(Reason::kModelBadNode, "node hierarchy deeper than " + std::to_string(kMaxNodeDepth));
      }
      visited[pending.node] = true;
      const tinygltf::Node& node = model.nodes[pending.node];
      const glm::dmat4 world = pending.parentWorld * NodeTransform(node, pending.node);
      if (node.mesh >= 0) {
        if (static_cast<std::size_t>(node.mesh) >= model.meshes.size()) {
          Fail(Reason::kModelBadNode, "node " + std::to_string(pending.node) + " refers to mesh " +
                                          std::to_string(node.mesh) + ", which does not exist");
        }
        instances.push_back({static_cast<std::size_t>(node.mesh), world});
      }
      for (int child : node.children) {
        stack.push_back({static_cast<std::size_t>(child), world, pending.depth + 1});
      }
    }
  }
  return instances;
}

class Builder {
 public:
  Builder(const tinygltf::Model& model, ModelFolderFiles& files, const ImageBytes& imageBytes,
          std::string name, ModelData& out)
      : model_(model),
        files_(files),
        imageBytes_(imageBytes),
        name_(std::move(name)),
        out_(out),
        materialSlots_(model.materials.size(), -1),
        imageSlots_(model.images.size(), kNotDecoded) {}

  void Build() {
    const std::vector<MeshInstance> instances = CollectInstances(model_);
    // Each mesh is read once however many nodes draw it.
    std::map<std::size_t, std::vector<LocalPrimitive>> meshes;
    for (const MeshInstance& instance : instances) {
      auto found = meshes.find(instance.mesh);
      if (found == meshes.end()) {
        std::vector<LocalPrimitive> primitives;
        const tinygltf::Mesh& mesh = model_.meshes[instance.mesh];
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
          LocalPrimitive local;
          if (ReadPrimitive(model_, instance.mesh, p, local))
            primitives.push_back(std::move(local));
        }
        found = meshes.emplace(instance.mesh, std::move(primitives)).first;
      }
      for (const LocalPrimitive& local : found->second) Append(local, instance.world);
    }
    if (out_.primitives.empty()) Fail(Reason::kModelNoGeometry, "no triangles in the scene");
  }

 private:
  static constexpr int kNotDecoded = -2;

  void Append(const LocalPrimitive& local, const glm::dmat4& gltfWorld) {
    const glm::dmat4 world = kToLeftHanded * gltfWorld;
    const glm::dmat3 linear(world);
    const double determinant = glm::determinant(linear);
    // A transform that flattens the mesh leaves nothing visible and has no normal matrix.
    if (!(std::fabs(determinant) > 1e-18)) return;
    if (out_.vertices.size() + local.positions.size() > kMaxModelVertices ||
        out_.indices.size() + local.triangles.size() > kMaxModelIndices) {
      Fail(Reason::kModelTooLarge, "more than " + std::to_string(kMaxModelVertices) +
                                       " vertices or " + std::to_string(kMaxModelIndices) +
                                       " indices");
    }
    const glm::dmat3 normalMatrix = glm::transpose(glm::inverse(linear));
    // A mirroring transform (the z flip is one) turns the tangent frame's handedness and the
    // triangles' winding around; undoing both keeps every face and normal map the right way out.
    const bool mirrored = determinant < 0.0;
    const float handedness = mirrored ? -1.0F : 1.0F;

    PrimitiveData primitive;
    primitive.firstIndex = static_cast<std::uint32_t>(out_.indices.size());
    primitive.indexCount = static_cast<std::uint32_t>(local.triangles.size());
    primitive.material = MaterialSlot(local.material);
    const std::uint32_t base = static_cast<std::uint32_t>(out_.vertices.size());
    for (std::size_t v = 0; v < local.positions.size(); ++v) {
      const glm::vec3 position(world * glm::dvec4(glm::dvec3(local.positions[v]), 1.0));
      glm::vec3 normal(normalMatrix * glm::dvec3(local.normals[v]));
      normal = glm::dot(normal, normal) > 1e-30F ? glm::normalize(normal) : glm::vec3(0, 1, 0);
      glm::vec3 tangent(linear * glm::dvec3(glm::vec3(local.tangents[v])));
      const glm::vec4 frame = OrthonormalTangent(normal, glm::vec4(tangent, local.tangents[v].w));
      tangent = glm::vec3(frame);
      const glm::vec3 binormal = glm::cross(normal, tangent) * (frame.w * handedness);
      Vertex vertex{};
      std::memcpy(vertex.position, &position[0], sizeof(vertex.position));
      std::memcpy(vertex.normal, &normal[0], sizeof(vertex.normal));
      std::memcpy(vertex.tangent, &tangent[0], sizeof(vertex.tangent));
      std::memcpy(vertex.binormal, &binormal[0], sizeof(vertex.binormal));
      vertex.texcoord[0] = local.texcoords[v].x;
      vertex.texcoord[1] = local.texcoords[v].y;
      out_.vertices.push_back(vertex);
    }
    for (std::size_t t = 0; t + 2 < local.triangles.size(); t += 3) {
      out_.indices.push_back(base + local.triangles[t]);
      if (mirrored) {
        out_.indices.push_back(base + local.triangles[t + 2]);
        out_.indices.push_back(base + local.triangles[t + 1]);
      } else {
        out_.indices.push_back(base + local.triangles[t + 1]);
        out_.indices.push_back(base + local.triangles[t + 2]);
      }
    }
    out_.primitives.push_back(primitive);
  }

  std::uint32_t MaterialSlot(int index) {
    if (index < 0) {
      if (defaultMaterial_ < 0) {
        defaultMaterial_ = static_cast<int>(out_.materials.size());
        out_.materials.push_back(MaterialData{});
      }
      return static_cast<std::uint32_t>(defaultMaterial_);
    }
    if (static_cast<std::size_t>(index) >= model_.materials.size()) {
      Fail(Reason::kModelBadMaterial, "material " + std::to_string(index) + " does not exist");
    }
    int& slot = materialSlots_[static_cast<std::size_t>(index)];
    if (slot < 0) {
      MaterialData material = ConvertMaterial(static_cast<std::size_t>(index));
      slot = static_cast<int>(out_.materials.size());
      out_.materials.push_back(material);
    }
    return static_cast<std::uint32_t>(slot);
  }

  void Note(const std::string& text) { LogLine("%s: %s", name_.c_str(), text.c_str()); }

  void FactorArray(const std::vector<double>& values, std::size_t wanted, float* out,
                   const std::string& what) {
    if (values.size() != wanted) {
      Note(what + " does not have " + std::to_string(wanted) + " numbers; using the default");
      return;
    }
    for (double value : values) {
      if (!std::isfinite(value)) {
        Note(what + " is not finite; using the default");
        return;
      }
    }
    for (std::size_t i = 0; i < wanted; ++i) out[i] = static_cast<float>(values[i]);
  }

  // Classic colours from the material's extras: three or four numbers (alpha 1 when three).
  void ColorExtra(const tinygltf::Value& extras, const char* key, float* out,
                  const std::string& material) {
    if (!extras.IsObject() || !extras.Has(key)) return;
    const tinygltf::Value& value = extras.Get(key);
    const std::size_t length = value.IsArray() ? value.ArrayLen() : 0;
    float color[4] = {0, 0, 0, 1};
    bool good = length == 3 || length == 4;
    for (std::size_t i = 0; good && i < length; ++i) {
      const tinygltf::Value& item = value.Get(static_cast<int>(i));
      good = item.IsNumber() && std::isfinite(item.GetNumberAsDouble());
      if (good) color[i] = static_cast<float>(item.GetNumberAsDouble());
    }
    if (!good) {
      Note(material + " extras \"" + key + "\" is not 3 or 4 numbers; using the default");
      return;
    }
    std::memcpy(out, color, sizeof(color));
  }

  MaterialData ConvertMaterial(std::size_t index) {
    const tinygltf::Material& source = model_.materials[index];
    const std::string name = "material " + std::to_string(index);
    MaterialData material;
    FactorArray(source.pbrMetallicRoughness.baseColorFactor, 4, material.baseColor,
                name + " baseColorFactor");
    FactorArray(source.emissiveFactor, 3, material.emissive, name + " emissiveFactor");
    ColorExtra(source.extras, "diffuse", material.diffuse, name);
    ColorExtra(source.extras, "ambient", material.ambient, name);
    ColorExtra(source.extras, "specular", material.specular, name);
    if (source.extras.IsObject() && source.extras.Has("power")) {
      const tinygltf::Value& power = source.extras.Get("power");
      if (power.IsNumber() && std::isfinite(power.GetNumberAsDouble()) &&
          power.GetNumberAsDouble() >= 0.0) {
        material.power = static_cast<float>(power.GetNumberAsDouble());
      } else {
        Note(name + " extras \"power\" is not a number of at least 0; using the default");
      }
    }
    const tinygltf::TextureInfo& base = source.pbrMetallicRoughness.baseColorTexture;
    material.baseColorImage = TextureImage(base.index, base.texCoord, name + " baseColorTexture");
    material.normalImage = TextureImage(source.normalTexture.index, source.normalTexture.texCoord,
                                        name + " normalTexture");
    return material;
  }

  void Missing(const std::string& what) {
    LogFailure(name_.c_str(), Reason::kModelMissingTexture, what.c_str());
  }

  // The ModelData image of a texture reference, or -1 (logged) when it cannot be found. A texture
  // that is there but broken is a failure of the whole model.
  std::int32_t TextureImage(int texture, int texCoord, const std::string& what) {
    if (texture < 0) return -1;
    if (static_cast<std::size_t>(texture) >= model_.textures.size()) {
      Missing(what + ": texture " + std::to_string(texture) + " does not exist");
      return -1;
    }
    if (texCoord != 0) {
      Missing(what + ": uses TEXCOORD_" + std::to_string(texCoord) + "; only TEXCOORD_0 is read");
      return -1;
    }
    const int source = model_.textures[static_cast<std::size_t>(texture)].source;
    if (source < 0 || static_cast<std::size_t>(source) >= model_.images.size()) {
      Missing(what + ": texture " + std::to_string(texture) + " has no image");
      return -1;
    }
    int& slot = imageSlots_[static_cast<std::size_t>(source)];
    if (slot == kNotDecoded) slot = DecodeSource(static_cast<std::size_t>(source), what);
    return slot;
  }

  int DecodeSource(std::size_t index, const std::string& what) {
    const tinygltf::Image& image = model_.images[index];
    const std::string name =
        "image " + std::to_string(index) + (image.uri.empty() ? "" : " " + image.uri);
    ImageData decoded;
    std::string detail;
    Reason reason = Reason::kNone;
    if (image.bufferView >= 0) {
      const ViewSpan view = CheckedView(model_, image.bufferView, name);
      reason = DecodeImage(view.data, view.length, decoded, &detail);
    } else if (const auto found = imageBytes_.find(static_cast<int>(index));
               found != imageBytes_.end()) {
      reason = DecodeImage(found->second.data(), found->second.size(), decoded, &detail);
    } else {
      const std::string relative = PercentDecoded(image.uri);
      const bool refused =
          files_.WasRefused(relative) || CheckRelativePath(relative) != Reason::kNone;
      Missing(what + ": " + (image.uri.empty() ? name : image.uri) + ": " +
              (refused ? ReasonText(Reason::kPathRefused) : ReasonText(Reason::kFileNotFound)));
      return -1;
    }
    if (reason != Reason::kNone) Fail(reason, name + ": " + detail);
    out_.images.push_back(std::move(decoded));
    return static_cast<int>(out_.images.size() - 1);
  }

  const tinygltf::Model& model_;
  ModelFolderFiles& files_;
  const ImageBytes& imageBytes_;
  std::string name_;
  ModelData& out_;
  std::vector<int> materialSlots_;
  std::vector<int> imageSlots_;
  int defaultMaterial_ = -1;
};

std::string FirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

bool Mentions(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

Reason Load(const std::uint8_t* bytes, std::size_t size, const std::string& folder,
            const std::string& name, ModelData& out, std::string* detail) {
  const bool binary = size >= 4 && ReadLittleWord(bytes) == kGlbMagic;
  if (binary) {
    std::size_t jsonOffset = 0;
    std::size_t jsonLength = 0;
    CheckGlb(bytes, size, jsonOffset, jsonLength);
    CheckJsonDepth(bytes + jsonOffset, jsonLength);
  } else {
    CheckJsonDepth(bytes, size);
  }

  ModelFolderFiles files(folder);
  ImageBytes imageBytes;
  tinygltf::TinyGLTF loader;
  files.InstallInto(loader);
  loader.SetImageLoader(&RecordImageBytes, &imageBytes);
  tinygltf::Model model;
  std::string error;
  std::string warning;
  const unsigned int length = static_cast<unsigned int>(size);
  const bool parsed =
      binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, bytes, length, folder)
             : loader.LoadASCIIFromString(&model, &error, &warning,
                                          reinterpret_cast<const char*>(bytes), length, folder);
  if (!parsed) {
    if (!files.RefusedNames().empty()) {
      Fail(Reason::kPathRefused, "\"" + files.RefusedNames().front() + "\"");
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
    Fail(reason, text);
  }
  Builder builder(model, files, imageBytes, name, out);
  builder.Build();
  (void)detail;
  return Reason::kNone;
}

}  // namespace

Reason LoadModelDataFromMemory(const std::uint8_t* bytes, std::size_t size, const char* folder,
                               const char* name, ModelData& out, std::string* detail) {
  out = ModelData{};
  if (detail != nullptr) detail->clear();
  Reason reason = Reason::kNone;
  std::string what;
  try {
    if (bytes == nullptr || size == 0) Fail(Reason::kModelParseFailed, "empty file");
    if (size > kMaxModelFileBytes) Fail(Reason::kFileTooLarge, std::to_string(size) + " bytes");
    reason = Load(bytes, size, folder != nullptr ? folder : "", name != nullptr ? name : "model",
                  out, detail);
  } catch (const Failure& failure) {
    reason = failure.reason();
    what = failure.detail();
  } catch (const std::bad_alloc&) {
    reason = Reason::kOutOfMemory;
  } catch (const std::exception& error) {
    // tinygltf 2.7 throws from some malformed input (for example std::out_of_range).
    reason = Reason::kModelParseFailed;
    what = error.what();
  }
  if (reason != Reason::kNone) {
    out = ModelData{};
    if (detail != nullptr) *detail = what;
  }
  return reason;
}

Reason LoadModelData(const char* path, ModelData& out, std::string* detail) {
  out = ModelData{};
  if (detail != nullptr) detail->clear();
  if (path == nullptr) return Reason::kNullFileName;
  if (path[0] == '\0') return Reason::kFileNotFound;
  std::vector<std::uint8_t> bytes;
  const Reason reason = ReadRegularFile(path, kMaxModelFileBytes, bytes, detail);
  if (reason != Reason::kNone) return reason;
  return LoadModelDataFromMemory(bytes.data(), bytes.size(), FolderOf(path).c_str(), path, out,
                                 detail);
}

}  // namespace game::detail
