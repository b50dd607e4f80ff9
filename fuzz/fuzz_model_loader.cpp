// Any bytes as a .gltf or .glb. Buffers and images are looked up in a folder holding the binary
// files of the seed corpus, so that mutated JSON reaches the accessor and image checks. A loaded
// model must satisfy what the drawing layer relies on.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model_loader.h"

namespace {

namespace fs = std::filesystem;
std::string g_folder;

void CheckModel(const game::detail::ModelData& model) {
  for (std::uint32_t index : model.indices) {
    if (index >= model.vertices.size()) std::abort();
  }
  for (const auto& primitive : model.primitives) {
    // Triangles come in threes, lines (glTF's line modes, made into pairs) in twos, points in ones.
    const std::uint32_t per = primitive.points ? 1 : primitive.lines ? 2 : 3;
    if (primitive.indexCount % per != 0 ||
        std::uint64_t{primitive.firstIndex} + primitive.indexCount > model.indices.size() ||
        primitive.material >= model.materials.size() ||
        primitive.instance >= static_cast<std::int32_t>(model.instances.size())) {
      std::abort();
    }
  }
  for (const auto& material : model.materials) {
    for (const game::detail::TextureRef* ref :
         {&material.baseColorTexture, &material.normalTexture, &material.emissiveTexture,
          &material.metallicRoughnessTexture, &material.occlusionTexture}) {
      if (ref->image >= static_cast<std::int32_t>(model.images.size()) || ref->texCoord > 1) {
        std::abort();
      }
    }
  }
  for (const auto& vertex : model.vertices) {
    for (float value : vertex.position) {
      if (!std::isfinite(value)) std::abort();
    }
    for (float value : vertex.normal) {
      if (!std::isfinite(value)) std::abort();
    }
    for (float value : vertex.binormal) {
      if (!std::isfinite(value)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // FUZZ_MODEL_FOLDER: the folder run.sh fills with the corpus's .bin and image files.
  const char* folder = std::getenv("FUZZ_MODEL_FOLDER");
  g_folder = folder != nullptr ? folder : "";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  game::detail::ModelData model;
  const game::detail::Status status =
      game::detail::LoadModelDataFromMemory(data, size, g_folder.c_str(), model);
  if (status.Ok()) {
    if (model.vertices.empty() || model.primitives.empty()) std::abort();
    CheckModel(model);
  } else if (!model.vertices.empty() || !model.indices.empty() || !model.images.empty()) {
    std::abort();
  }
  return 0;
}
