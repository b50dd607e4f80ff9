#include "model_loader.h"

#include <map>
#include <new>
#include <utility>

#include "gltf_container.h"
#include "gltf_failure.h"
#include "gltf_materials.h"
#include "gltf_meshes.h"
#include "gltf_nodes.h"

namespace game::detail {
namespace {

// Every mesh instance's triangle primitives, baked into out. Each mesh is read once however many
// nodes draw it.
void Build(const tinygltf::Model& model, GltfMaterials& materials, ModelData& out) {
  const std::vector<MeshInstance> instances = CollectInstances(model);
  std::map<std::size_t, std::vector<LocalPrimitive>> meshes;
  for (const MeshInstance& instance : instances) {
    auto found = meshes.find(instance.mesh);
    if (found == meshes.end()) {
      std::vector<LocalPrimitive> primitives;
      const tinygltf::Mesh& mesh = model.meshes[instance.mesh];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        LocalPrimitive local;
        if (ReadPrimitive(model, instance.mesh, p, local)) primitives.push_back(std::move(local));
      }
      found = meshes.emplace(instance.mesh, std::move(primitives)).first;
    }
    for (const LocalPrimitive& local : found->second)
      AppendPrimitive(local, instance.world, materials, out);
  }
  if (out.primitives.empty()) Fail(Reason::kModelNoGeometry, "no triangles in the scene");
}

Reason Load(const std::uint8_t* bytes, std::size_t size, const std::string& folder,
            const std::string& name, ModelData& out) {
  ModelFolderFiles files(folder);
  ImageBytes imageBytes;
  tinygltf::Model model;
  ParseGltf(bytes, size, folder, files, imageBytes, model);
  GltfMaterials materials(model, files, imageBytes, name, out);
  Build(model, materials, out);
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
    reason =
        Load(bytes, size, folder != nullptr ? folder : "", name != nullptr ? name : "model", out);
  } catch (const LoadFailure& failure) {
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
