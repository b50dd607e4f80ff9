#include "model_loader.h"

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
#include "status.h"

namespace game::detail {
namespace {

// Every mesh instance's triangle primitives, baked into out. Each mesh is read once however many
// nodes draw it.
Status Build(const tinygltf::Model& model, const std::vector<MeshInstance>& instances,
             GltfMaterials& materials, ModelData& out) {
  std::map<std::size_t, std::vector<LocalPrimitive>> meshes;
  for (const MeshInstance& instance : instances) {
    auto found = meshes.find(instance.mesh);
    if (found == meshes.end()) {
      std::vector<LocalPrimitive> primitives;
      const tinygltf::Mesh& mesh = model.meshes[instance.mesh];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        LocalPrimitive local;
        GAME_RETURN_IF_FAILED(ReadPrimitive(model, instance.mesh, p, local));
        if (!local.triangles.empty()) primitives.push_back(std::move(local));
      }
      found = meshes.emplace(instance.mesh, std::move(primitives)).first;
    }
    for (const LocalPrimitive& local : found->second) {
      GAME_RETURN_IF_FAILED(AppendPrimitive(local, instance.world, materials, out));
    }
  }
  if (out.primitives.empty()) return Failure(Reason::kModelNoGeometry, "no triangles in the scene");
  return Success();
}

Status Load(const std::uint8_t* bytes, std::size_t size, const std::string& folder,
            const std::string& name, const ImageLimits& imageLimits, ModelData& out) {
  if (bytes == nullptr || size == 0) return Failure(Reason::kModelParseFailed, "empty file");
  if (size > kMaxModelFileBytes) {
    return Failure(Reason::kFileTooLarge, std::to_string(size) + " bytes");
  }
  ModelFolderFiles files(folder);
  ImageBytes imageBytes;
  tinygltf::Model model;
  GAME_RETURN_IF_FAILED(ParseGltf(bytes, size, folder, files, imageBytes, model));
  GAME_RETURN_IF_FAILED(CheckExtensions(model, name));
  std::vector<MeshInstance> instances;
  GAME_RETURN_IF_FAILED(CollectInstances(model, name, instances));
  GAME_RETURN_IF_FAILED(CheckModelCost(CountModelCost(model, imageBytes, instances)));
  GAME_RETURN_IF_FAILED(DecodeMeshoptViews(model));
  GAME_RETURN_IF_FAILED(DecodeDracoPrimitives(model));
  GltfMaterials materials(model, files, imageBytes, name, imageLimits, out);
  materials.DecodeReferencedImages();
  GAME_RETURN_IF_FAILED(Build(model, instances, materials, out));
  NodeWorlds worlds;
  GAME_RETURN_IF_FAILED(RestNodeWorlds(model, worlds));
  ReadLights(model, worlds, name, out.lights);
  ReadCameras(model, worlds, name, out.cameras);
  return Success();
}

}  // namespace

Status LoadModelDataFromMemory(const std::uint8_t* bytes, std::size_t size, const char* folder,
                               const char* name, ModelData& out, const ImageLimits& imageLimits) {
  out = ModelData{};
  Status status;
  // A model's arrays are sized from the file (within the caps), so any allocation may fail.
  try {
    status = Load(bytes, size, folder != nullptr ? folder : "", name != nullptr ? name : "model",
                  imageLimits, out);
  } catch (const std::bad_alloc&) {
    status = Failure(Reason::kOutOfMemory);
  }
  if (!status.Ok()) out = ModelData{};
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
  return LoadModelDataFromMemory(bytes.data(), bytes.size(), FolderOf(path).c_str(), path, out,
                                 imageLimits);
}

}  // namespace game::detail
