#include "gltf_budget.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "gltf_accessors.h"
#include "gltf_compressed.h"
#include "image_header.h"
#include "model_loader.h"
#include "shader_interface.h"

namespace game::detail {
namespace {

// A primitive's working copy while it is read: positions, normals, tangents and texture
// coordinates as floats, and its indices twice (as read and as triangles).
constexpr std::uint64_t kWorkingBytesPerVertex = 12 + 12 + 16 + 8 + 12;
constexpr std::uint64_t kWorkingBytesPerIndex = 8;

std::uint64_t AccessorCount(const tinygltf::Model& model, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return 0;
  return model.accessors[static_cast<std::size_t>(index)].count;
}

// Deliberately generous for small components: four unsigned bytes count as 16 bytes, the size they
// would have as floats.
std::uint64_t ElementBytes(const tinygltf::Accessor& accessor) {
  const std::uint64_t components = accessor.type == TINYGLTF_TYPE_SCALAR ? 1
                                   : accessor.type == TINYGLTF_TYPE_VEC2 ? 2
                                   : accessor.type == TINYGLTF_TYPE_VEC3 ? 3
                                                                         : 4;
  return components * 4;  // at most: four-byte components, or floats once decoded
}

// Triangles, lines and points are drawn.
bool IsDrawn(const tinygltf::Primitive& primitive) {
  return primitive.mode <= TINYGLTF_MODE_TRIANGLE_FAN;
}

// Zero vertices tells CountModelCost to skip the primitive altogether, so it takes no draw slot.
struct PrimitiveCount {
  std::uint64_t vertices = 0;
  std::uint64_t indices = 0;  // as triangles
};

PrimitiveCount CountPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
  PrimitiveCount count;
  const auto position = primitive.attributes.find("POSITION");
  if (!IsDrawn(primitive) || position == primitive.attributes.end()) return count;
  count.vertices = AccessorCount(model, position->second);
  const std::uint64_t order =
      primitive.indices >= 0 ? AccessorCount(model, primitive.indices) : count.vertices;
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode == TINYGLTF_MODE_TRIANGLES || mode == TINYGLTF_MODE_LINE ||
      mode == TINYGLTF_MODE_POINTS) {
    count.indices = order;
  } else if (mode == TINYGLTF_MODE_LINE_STRIP) {
    count.indices = order >= 2 ? (order - 1) * 2 : 0;
  } else if (mode == TINYGLTF_MODE_LINE_LOOP) {
    count.indices = order >= 2 ? order * 2 : 0;
  } else {
    count.indices = order >= 3 ? (order - 2) * 3 : 0;
  }
  return count;
}

// The bytes of an image, from its data URI or file, or from its buffer view; null when neither.
const std::uint8_t* ImageFileBytes(const tinygltf::Model& model, const ImageBytes& imageBytes,
                                   std::size_t index, std::size_t& size) {
  // Bytes gathered under the image's index win over its buffer view. The returned pointer is
  // borrowed from imageBytes or the model, and size is left alone when nothing is found.
  const auto found = imageBytes.find(static_cast<int>(index));
  if (found != imageBytes.end()) {
    size = found->second.size();
    return found->second.data();
  }
  ViewSpan view;
  if (model.images[index].bufferView >= 0 &&
      CheckedView(model, model.images[index].bufferView, "image", view).Ok()) {
    size = view.length;
    return view.data;
  }
  return nullptr;
}

// Texture extensions such as KHR_texture_basisu name an image of their own in source. An index
// outside the model's images is ignored.
void AddImageSource(const tinygltf::Model& model, const tinygltf::Value& extension,
                    std::set<std::size_t>& sources) {
  if (extension.IsObject() && extension.Has("source") && extension.Get("source").IsInt()) {
    const int source = extension.Get("source").Get<int>();
    if (source >= 0 && static_cast<std::size_t>(source) < model.images.size()) {
      sources.insert(static_cast<std::size_t>(source));
    }
  }
}

// What a primitive's skin influences and morph targets take once read (model_rig.h's
// PoseSource): eight joints and weights a vertex, and a delta per vertex for each target
// attribute.
std::uint64_t PoseSourceBytes(const tinygltf::Primitive& primitive, std::uint64_t vertices) {
  std::uint64_t bytes = 0;
  if (primitive.attributes.count("JOINTS_0") != 0) bytes += vertices * (8 * 2 + 8 * 4);
  for (const auto& target : primitive.targets) bytes += (target.size() + 1) * vertices * 12;
  return bytes;
}

// What the rig holds once read (model_rig.h): every animation sampler's times and values, each
// read once per sampler that names them, and every skin's inverse bind matrices.
std::uint64_t RigBytes(const tinygltf::Model& model) {
  std::uint64_t bytes = 0;
  const auto accessorBytes = [&](int index) -> std::uint64_t {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return 0;
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
    const std::uint64_t components = a.type == TINYGLTF_TYPE_MAT4 ? 16 : ElementBytes(a) / 4;
    return static_cast<std::uint64_t>(a.count) * components * 4;
  };
  for (const tinygltf::Animation& animation : model.animations) {
    for (const tinygltf::AnimationSampler& sampler : animation.samplers) {
      bytes += accessorBytes(sampler.input) + accessorBytes(sampler.output);
    }
  }
  for (const tinygltf::Skin& skin : model.skins) {
    bytes += accessorBytes(skin.inverseBindMatrices) + skin.joints.size() * (64 + 4);
  }
  return bytes;
}

bool Posable(const tinygltf::Model& model) {
  if (!model.animations.empty() || !model.skins.empty()) return true;
  for (const tinygltf::Mesh& mesh : model.meshes) {
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
      if (!primitive.targets.empty()) return true;
    }
  }
  return false;
}

}  // namespace

ModelCost CountModelCost(const tinygltf::Model& model, const ImageBytes& imageBytes,
                         const std::vector<MeshInstance>& instances) {
  ModelCost cost;
  std::uint64_t working = 0;
  std::set<std::size_t> meshesRead;
  std::set<int> accessorsCopied;
  // A mesh several nodes draw keeps one finished copy per handedness of its nodes and a transform
  // per node. A posable model keeps both copies of each primitive that is neither morphed nor
  // skinned where a node draws it, and a posed copy per node of every other.
  const bool posable = Posable(model);
  const std::vector<bool> shared = SharedMeshes(model, instances);
  std::set<std::pair<std::size_t, bool>> copiesKept;
  std::set<std::pair<std::size_t, std::size_t>> rigidKept;  // (mesh, primitive) of a posable one
  std::uint64_t instanceBytes = 0;
  for (const MeshInstance& instance : instances) {
    if (instance.mesh >= model.meshes.size()) continue;  // refused when it is read
    const bool firstUse = meshesRead.insert(instance.mesh).second;
    const bool instanced = posable || shared[instance.mesh];
    const bool newCopy =
        posable || !instanced || copiesKept.emplace(instance.mesh, Mirrors(instance.world)).second;
    if (instanced) instanceBytes += sizeof(MeshInstanceData);
    const bool skinning = posable && instance.node >= 0 &&
                          static_cast<std::size_t>(instance.node) < model.nodes.size() &&
                          model.nodes[static_cast<std::size_t>(instance.node)].skin >= 0;
    const auto& primitives = model.meshes[instance.mesh].primitives;
    for (std::size_t p = 0; p < primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = primitives[p];
      const PrimitiveCount count = CountPrimitive(model, primitive);
      if (count.vertices == 0) continue;
      const bool skinned = skinning && (primitive.attributes.count("JOINTS_0") != 0 ||
                                        primitive.attributes.count("JOINTS_1") != 0);
      const bool rigid = posable && primitive.targets.empty() && !skinned;
      // Both copies of a posable rigid primitive, at its first draw.
      const std::uint64_t copies =
          !rigid ? (newCopy ? 1 : 0) : (rigidKept.emplace(instance.mesh, p).second ? 2 : 0);
      cost.vertices += copies * count.vertices;
      cost.indices += copies * count.indices;
      ++cost.primitives;
      if (!firstUse) continue;
      working += count.vertices * kWorkingBytesPerVertex + count.indices * kWorkingBytesPerIndex;
      working += PoseSourceBytes(primitive, count.vertices);
      for (const auto& [semantic, accessor] : primitive.attributes) {
        if (accessor < 0 || static_cast<std::size_t>(accessor) >= model.accessors.size()) continue;
        const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessor)];
        const bool copied = a.sparse.isSparse || IsDracoPrimitive(primitive);
        if (copied && accessorsCopied.insert(accessor).second) {
          working += static_cast<std::uint64_t>(a.count) * ElementBytes(a);
        }
      }
      if (IsDracoPrimitive(primitive) && primitive.indices >= 0 &&
          accessorsCopied.insert(primitive.indices).second) {
        working += AccessorCount(model, primitive.indices) * 4;
      }
    }
  }
  for (const tinygltf::BufferView& view : model.bufferViews) working += MeshoptDecodedBytes(view);
  working += RigBytes(model);

  std::set<std::size_t> sources;
  for (const tinygltf::Texture& texture : model.textures) {
    if (texture.source >= 0 && static_cast<std::size_t>(texture.source) < model.images.size()) {
      sources.insert(static_cast<std::size_t>(texture.source));
    }
    for (const auto& [name, extension] : texture.extensions) {
      AddImageSource(model, extension, sources);
    }
  }
  for (std::size_t source : sources) {
    std::size_t size = 0;
    const std::uint8_t* bytes = ImageFileBytes(model, imageBytes, source, size);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (bytes == nullptr || !ReadImageHeaderSize(bytes, size, width, height)) continue;
    // An image past the per-image caps is never held at its claimed size (the decoder refuses
    // or shrinks it), so it counts at the cap. RGBA8 with its mip chain: a third more than the
    // base level.
    const std::uint64_t pixels =
        std::min<std::uint64_t>(std::uint64_t{width} * height, kMaxImagePixels);
    const std::uint64_t base = pixels * 4;
    cost.imageBytes += base + base / 3;
  }
  // A posable model also holds its current pose and a copy of it per frame slot (model_pose.h).
  const std::uint64_t poseCopies = posable ? 3 : 0;
  cost.bytes = cost.vertices * sizeof(Vertex) * (1 + poseCopies) +
               cost.indices * sizeof(std::uint32_t) + instanceBytes + working + cost.imageBytes;
  return cost;
}

// The counts are tested before the bytes, so a model over both kinds of limit is reported as too
// large. A total exactly at a cap passes.
Status CheckModelCost(const ModelCost& cost) {
  if (cost.primitives > kMaxModelPrimitives) {
    return Failure(Reason::kModelTooLarge, std::to_string(cost.primitives) +
                                               " primitives, more than a frame's " +
                                               std::to_string(kMaxModelPrimitives) + " draw slots");
  }
  if (cost.vertices > kMaxModelVertices || cost.indices > kMaxModelIndices) {
    return Failure(Reason::kModelTooLarge,
                   std::to_string(cost.vertices) + " vertices and " + std::to_string(cost.indices) +
                       " indices; the caps are " + std::to_string(kMaxModelVertices) + " and " +
                       std::to_string(kMaxModelIndices));
  }
  if (cost.bytes > kModelMemoryBudgetBytes) {
    // Rounds up to whole MiB, so 1048577 bytes print as 2 and a small excess over the budget is
    // not rounded away.
    const auto mib = [](std::uint64_t bytes) {
      return std::to_string((bytes + (1u << 20) - 1) >> 20);
    };
    return Failure(Reason::kModelOverBudget,
                   "needs " + mib(cost.bytes) + " MiB for its vertices, indices and images (" +
                       mib(cost.imageBytes) +
                       " MiB of images with mips), more than the budget of " +
                       mib(kModelMemoryBudgetBytes) + " MiB");
  }
  return Success();
}

}  // namespace game::detail
