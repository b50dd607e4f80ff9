#include "model_loader.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <new>
#include <utility>

#include "gltf_budget.h"
#include "gltf_compressed.h"
#include "gltf_container.h"
#include "gltf_extensions.h"
#include "gltf_lights_cameras.h"
#include "gltf_materials.h"
#include "gltf_meshes.h"
#include "gltf_nodes.h"
#include "gltf_rig.h"
#include "model_pose.h"
#include "status.h"

namespace game::detail {
namespace {

// The mesh's primitives that draw something, in order; skipped keeps why the first one that
// draws nothing was left out, for the refusal of a model with nothing to draw.
Status ReadDrawnPrimitives(const tinygltf::Model& model, std::size_t mesh, std::string& skipped,
                           std::vector<LocalPrimitive>& primitives) {
  for (std::size_t p = 0; p < model.meshes[mesh].primitives.size(); ++p) {
    LocalPrimitive local;
    std::string why;
    GAME_RETURN_IF_FAILED(ReadPrimitive(model, mesh, p, local, &why));
    if (skipped.empty()) skipped = why;
    if (!local.triangles.empty()) primitives.push_back(std::move(local));
  }
  return Success();
}

Status NothingToDraw(const std::string& skipped) {
  return Failure(Reason::kModelNoGeometry,
                 skipped.empty() ? std::string("no triangles in the scene") : skipped);
}

// A mesh several nodes draw, kept once per handedness: its copy's primitives, each drawn once per
// node with that node's instance.
struct SharedCopy {
  bool made = false;
  std::vector<PrimitiveData> primitives;
};

// The node's draw of a shared mesh: its transform over the copy that keeps it from mirroring
// (instance.world * mirror, the copy having been made under that mirror), then the copy's
// primitives under it. A node that flattens the mesh adds nothing, as a baked one does.
Status AppendInstance(const std::vector<LocalPrimitive>& primitives, const MeshInstance& instance,
                      std::array<SharedCopy, 2>& copies, GltfMaterials& materials,
                      std::map<std::uint32_t, std::uint32_t>& unlitCopies, ModelData& out) {
  const double determinant = glm::determinant(glm::dmat3(instance.world));
  if (!std::isfinite(determinant)) {
    return Failure(Reason::kModelNotFinite, "the node transforms multiply to a non-finite matrix");
  }
  if (!(std::fabs(determinant) > 1e-18)) return Success();
  const bool mirrors = Mirrors(instance.world);
  // The mirrored copy is the mesh under glTF's x negated; undoing that in the node's transform
  // leaves a transform that does not mirror, so every draw keeps the copy's winding and normals.
  const glm::dmat4 mirror = glm::scale(glm::dmat4(1.0), glm::dvec3(mirrors ? -1.0 : 1.0, 1.0, 1.0));
  SharedCopy& copy = copies[mirrors ? 1 : 0];
  if (!copy.made) {
    const std::size_t first = out.primitives.size();
    for (const LocalPrimitive& local : primitives) {
      GAME_RETURN_IF_FAILED(AppendPrimitive(local, mirror, materials, unlitCopies, out));
    }
    copy.primitives.assign(out.primitives.begin() + static_cast<std::ptrdiff_t>(first),
                           out.primitives.end());
    out.primitives.resize(first);
    copy.made = true;
  }
  const MeshInstanceData data = NodeInstance(instance.world);
  for (const float element : data.world) {
    if (!std::isfinite(element)) {
      return Failure(Reason::kModelNotFinite,
                     "the node transforms multiply to a non-finite matrix");
    }
  }
  const auto index = static_cast<std::int32_t>(out.instances.size());
  out.instances.push_back(data);
  for (PrimitiveData primitive : copy.primitives) {
    primitive.instance = index;
    primitive.mirroredFirstIndex = primitive.firstIndex;  // the copy it draws either way
    out.primitives.push_back(primitive);
  }
  return Success();
}

// Every mesh instance's triangle primitives into out: baked under the node's transform, or for a
// mesh several nodes draw, kept once and drawn under each node's. Each mesh is read once however
// many nodes draw it; the primitives stay in the order of the node walk either way.
Status Build(const tinygltf::Model& model, const std::vector<MeshInstance>& instances,
             GltfMaterials& materials, ModelData& out) {
  std::map<std::uint32_t, std::uint32_t> unlitCopies;
  std::map<std::size_t, std::vector<LocalPrimitive>> meshes;
  const std::vector<bool> shared = SharedMeshes(model, instances);
  // A shared mesh's copies: not mirrored, mirrored.
  std::map<std::size_t, std::array<SharedCopy, 2>> copies;
  std::string skipped;  // why the first primitive that is not drawn is not
  for (const MeshInstance& instance : instances) {
    auto found = meshes.find(instance.mesh);
    if (found == meshes.end()) {
      std::vector<LocalPrimitive> primitives;
      GAME_RETURN_IF_FAILED(ReadDrawnPrimitives(model, instance.mesh, skipped, primitives));
      found = meshes.emplace(instance.mesh, std::move(primitives)).first;
    }
    if (shared[instance.mesh]) {
      GAME_RETURN_IF_FAILED(AppendInstance(found->second, instance, copies[instance.mesh],
                                           materials, unlitCopies, out));
      continue;
    }
    for (const LocalPrimitive& local : found->second) {
      GAME_RETURN_IF_FAILED(AppendPrimitive(local, instance.world, materials, unlitCopies, out));
    }
  }
  if (out.primitives.empty()) {
    return NothingToDraw(skipped);
  }
  return Success();
}

// A posable model: each mesh primitive read once into the rig's sources. A primitive that is
// neither morphed nor skinned where a node draws it keeps two copies once (as it is and mirrored)
// and each such node draws them under its posed world (the copy by the sign of that world, so a
// node an animation mirrors keeps its faces the right way out): posing it costs its node's matrix
// alone. Every other draw is given vertices of its own that the poser writes (here in the rest
// pose).
Status BuildPosable(const tinygltf::Model& model, const std::vector<MeshInstance>& instances,
                    GltfMaterials& materials, ModelData& out) {
  ModelRig& rig = out.rig;
  std::map<std::size_t, std::vector<std::uint32_t>> meshSources;  // mesh -> its sources
  std::map<std::uint32_t, int> sourceMaterial;
  std::vector<bool> sourceLines;
  std::vector<bool> sourcePoints;
  std::vector<bool> sourceUnlit;
  std::map<std::uint32_t, std::uint32_t> unlitCopies;
  std::vector<std::vector<std::uint32_t>> sourceTriangles;
  std::vector<std::vector<glm::vec2>> sourceTexcoords;
  std::vector<std::vector<glm::vec2>> sourceTexcoords1;
  std::vector<std::vector<glm::vec4>> sourceColors;
  // The sources without morph targets, kept to be drawn from two copies (as it is and mirrored)
  // by each node that does not skin them, under the node's pose.
  std::map<std::uint32_t, LocalPrimitive> sharedSources;
  std::map<std::uint32_t, std::array<PrimitiveData, 2>> sharedCopies;
  std::string skipped;
  for (const MeshInstance& instance : instances) {
    if (instance.node < 0) continue;  // a posable model has nodes
    std::int32_t nodeInstance = -1;   // this node's, made at its first shared draw
    auto found = meshSources.find(instance.mesh);
    if (found == meshSources.end()) {
      std::vector<std::uint32_t> sources;
      std::vector<LocalPrimitive> primitives;
      GAME_RETURN_IF_FAILED(ReadDrawnPrimitives(model, instance.mesh, skipped, primitives));
      for (LocalPrimitive& local : primitives) {
        const auto index = static_cast<std::uint32_t>(rig.sources.size());
        if (local.positionDeltas.empty()) sharedSources[index] = local;
        PoseSource source;
        source.positions = std::move(local.positions);
        source.normals = std::move(local.normals);
        source.tangents = std::move(local.tangents);
        source.joints = std::move(local.joints);
        source.weights = std::move(local.weights);
        source.positionDeltas = std::move(local.positionDeltas);
        source.normalDeltas = std::move(local.normalDeltas);
        source.tangentDeltas = std::move(local.tangentDeltas);
        rig.sources.push_back(std::move(source));
        sourceMaterial[index] = local.material;
        sourceLines.push_back(local.lines);
        sourcePoints.push_back(local.points);
        sourceUnlit.push_back(local.unlit);
        sourceTriangles.push_back(std::move(local.triangles));
        sourceTexcoords.push_back(std::move(local.texcoords));
        sourceTexcoords1.push_back(std::move(local.texcoords1));
        sourceColors.push_back(std::move(local.colors));
        sources.push_back(index);
      }
      found = meshSources.emplace(instance.mesh, std::move(sources)).first;
    }
    const NodeData& node = rig.nodes[static_cast<std::size_t>(instance.node)];
    for (const std::uint32_t s : found->second) {
      const PoseSource& source = rig.sources[s];
      if (node.skin >= 0 && !source.joints.empty()) {
        const std::size_t joints = rig.skins[static_cast<std::size_t>(node.skin)].joints.size();
        for (std::size_t v = 0; v < source.joints.size(); ++v) {
          for (std::size_t k = 0; k < 8; ++k) {
            if (source.weights[v][k] == 0.0F || source.joints[v][k] < joints) continue;
            return Failure(Reason::kModelBadAnimation,
                           "mesh " + std::to_string(instance.mesh) + " vertex " +
                               std::to_string(v) + " names joint " +
                               std::to_string(source.joints[v][k]) + "; skin " +
                               std::to_string(node.skin) + " has " + std::to_string(joints));
          }
        }
      }
      const auto sharedSource = sharedSources.find(s);
      if (sharedSource != sharedSources.end() && (node.skin < 0 || source.joints.empty())) {
        auto copies = sharedCopies.find(s);
        if (copies == sharedCopies.end()) {
          std::array<PrimitiveData, 2> made;
          for (std::size_t mirrored = 0; mirrored < 2; ++mirrored) {
            const glm::dmat4 mirror =
                glm::scale(glm::dmat4(1.0), glm::dvec3(mirrored != 0 ? -1.0 : 1.0, 1.0, 1.0));
            GAME_RETURN_IF_FAILED(
                AppendPrimitive(sharedSource->second, mirror, materials, unlitCopies, out));
            made[mirrored] = out.primitives.back();
            out.primitives.pop_back();
          }
          copies = sharedCopies.emplace(s, made).first;
        }
        if (nodeInstance < 0) {
          nodeInstance = static_cast<std::int32_t>(out.instances.size());
          out.instances.emplace_back();
          rig.instanceNodes.push_back(static_cast<std::uint32_t>(instance.node));
        }
        PrimitiveData primitive = copies->second[0];
        primitive.mirroredFirstIndex = copies->second[1].firstIndex;
        primitive.instance = nodeInstance;
        out.primitives.push_back(primitive);
        continue;
      }
      const std::vector<std::uint32_t>& triangles = sourceTriangles[s];
      if (out.vertices.size() + source.positions.size() > kMaxModelVertices ||
          out.indices.size() + triangles.size() > kMaxModelIndices) {
        return Failure(Reason::kModelTooLarge, "more than " + std::to_string(kMaxModelVertices) +
                                                   " vertices or " +
                                                   std::to_string(kMaxModelIndices) + " indices");
      }
      DrawnPrimitive drawn;
      drawn.node = static_cast<std::uint32_t>(instance.node);
      drawn.source = s;
      drawn.firstVertex = static_cast<std::uint32_t>(out.vertices.size());
      // The z flip mirrors; a skinned primitive ignores its node's transform.
      const bool skinned = node.skin >= 0 && !source.joints.empty();
      drawn.mirrored = skinned || glm::determinant(glm::dmat3(instance.world)) > 0.0;
      PrimitiveData primitive;
      primitive.firstIndex = static_cast<std::uint32_t>(out.indices.size());
      primitive.indexCount = static_cast<std::uint32_t>(triangles.size());
      LocalPrimitive drawnAs;  // what PrimitiveMaterial reads of it
      drawnAs.material = sourceMaterial[s];
      drawnAs.unlit = sourceUnlit[s];
      GAME_RETURN_IF_FAILED(
          PrimitiveMaterial(drawnAs, materials, unlitCopies, out, primitive.material));
      primitive.lines = sourceLines[s];
      primitive.points = sourcePoints[s];
      if (primitive.lines || primitive.points) {
        for (const std::uint32_t index : triangles)
          out.indices.push_back(drawn.firstVertex + index);
      }
      for (std::size_t t = 0; !primitive.lines && !primitive.points && t + 2 < triangles.size();
           t += 3) {
        out.indices.push_back(drawn.firstVertex + triangles[t]);
        out.indices.push_back(drawn.firstVertex + triangles[t + (drawn.mirrored ? 2 : 1)]);
        out.indices.push_back(drawn.firstVertex + triangles[t + (drawn.mirrored ? 1 : 2)]);
      }
      for (std::size_t v = 0; v < source.positions.size(); ++v) {
        Vertex vertex{};
        vertex.texcoord[0] = sourceTexcoords[s][v].x;
        vertex.texcoord[1] = sourceTexcoords[s][v].y;
        if (!sourceTexcoords1[s].empty()) {
          vertex.texcoord1[0] = sourceTexcoords1[s][v].x;
          vertex.texcoord1[1] = sourceTexcoords1[s][v].y;
        }
        if (!sourceColors[s].empty()) {
          for (int k = 0; k < 4; ++k) vertex.color[k] = sourceColors[s][v][k];
        }
        out.vertices.push_back(vertex);
      }
      rig.drawn.push_back(drawn);
      out.primitives.push_back(primitive);
    }
  }
  if (out.primitives.empty()) {
    return NothingToDraw(skipped);
  }
  PoseScratch scratch;
  PreparePose(rig, scratch);
  PoseNodes(rig, -1, 0.0F, scratch);
  if (!WritePosedVertices(rig, scratch, out.vertices.data())) {
    return Failure(Reason::kModelNotFinite, "a vertex is not finite in the rest pose");
  }
  WritePosedInstances(rig, scratch, out.instances.data());
  for (const MeshInstanceData& instance : out.instances) {
    for (const float element : instance.world) {
      if (!std::isfinite(element)) {
        return Failure(Reason::kModelNotFinite,
                       "the node transforms multiply to a non-finite matrix in the rest pose");
      }
    }
  }
  return Success();
}

Status Load(const std::uint8_t* bytes, std::size_t size, const std::string& folder,
            const ImageLimits& imageLimits, ModelData& out) {
  if (bytes == nullptr || size == 0) return Failure(Reason::kModelParseFailed, "empty file");
  if (size > kMaxModelFileBytes) {
    return Failure(Reason::kFileTooLarge, std::to_string(size) + " bytes");
  }
  ModelFolderFiles files(folder);
  ImageBytes imageBytes;
  tinygltf::Model model;
  GAME_RETURN_IF_FAILED(ParseGltf(bytes, size, folder, files, imageBytes, model));
  GAME_RETURN_IF_FAILED(CheckMinVersion(model));
  GAME_RETURN_IF_FAILED(CheckExtensions(model, out.notes));
  std::vector<MeshInstance> instances;
  GAME_RETURN_IF_FAILED(CollectInstances(model, out.notes, instances));
  GAME_RETURN_IF_FAILED(CheckModelCost(CountModelCost(model, imageBytes, instances)));
  GAME_RETURN_IF_FAILED(DecodeMeshoptViews(model));
  GAME_RETURN_IF_FAILED(DecodeDracoPrimitives(model, out.notes));
  // Animation data may sit in compressed views too.
  GAME_RETURN_IF_FAILED(ReadRig(model, out.rig));
  GltfMaterials materials(model, files, imageBytes, imageLimits, out);
  materials.DecodeReferencedImages();
  GAME_RETURN_IF_FAILED(out.rig.posable ? BuildPosable(model, instances, materials, out)
                                        : Build(model, instances, materials, out));
  NodeWorlds worlds;
  GAME_RETURN_IF_FAILED(RestNodeWorlds(model, worlds));
  ReadLights(model, worlds, out.lights, out.notes);
  ReadCameras(model, worlds, out.cameras, out.notes);
  return Success();
}

}  // namespace

Status LoadModelDataFromMemory(const std::uint8_t* bytes, std::size_t size, const char* folder,
                               ModelData& out, const ImageLimits& imageLimits) {
  out = ModelData{};
  Status status;
  // A model's arrays are sized from the file (within the caps), so any allocation may fail.
  try {
    status = Load(bytes, size, folder != nullptr ? folder : "", imageLimits, out);
  } catch (const std::bad_alloc&) {
    status = Failure(Reason::kOutOfMemory);
  }
  if (!status.Ok()) {
    // The notes gathered before the failure are still written, before its line.
    Notes notes = std::move(out.notes);
    out = ModelData{};
    out.notes = std::move(notes);
  }
  return status;
}

Status LoadModelData(const char* path, ModelData& out, const ImageLimits& imageLimits) {
  out = ModelData{};
  if (path == nullptr) return Failure(Reason::kNullFileName);
  if (path[0] == '\0') return Failure(Reason::kFileNotFound);
  std::vector<std::uint8_t> bytes;
  std::string detail;
  const Reason reason = ReadRegularFile(path, kMaxModelFileBytes, bytes, &detail);
  if (reason != Reason::kNone) return Failure(reason, std::move(detail));
  return LoadModelDataFromMemory(bytes.data(), bytes.size(), FolderOf(path).c_str(), out,
                                 imageLimits);
}

}  // namespace game::detail
