#include "gltf_extensions.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "notes.h"

namespace game::detail {
namespace {

// Every extension the loader reads, in one place so that the list stays true: a model that
// requires anything else is refused, one that only uses something else is read without it.
constexpr const char* kSupportedExtensions[] = {
    "KHR_mesh_quantization",            // integer attribute types (gltf_meshes)
    "EXT_meshopt_compression",          // compressed buffer views (gltf_meshopt)
    "KHR_draco_mesh_compression",       // compressed primitives (gltf_draco)
    "KHR_texture_transform",            // texture offset, rotation and scale (materials)
    "KHR_materials_emissive_strength",  // emissive factor above 1 (materials)
    "EXT_texture_webp",                 // WebP images (image decoding)
    "KHR_materials_unlit",              // drawn with the base colour alone (materials)
    "KHR_lights_punctual",              // the file's lights (gltf_lights)
};

}  // namespace

bool SupportedExtension(const std::string& name) {
  return std::any_of(std::begin(kSupportedExtensions), std::end(kSupportedExtensions),
                     [&](const char* supported) { return name == supported; });
}

Status CheckExtensions(const tinygltf::Model& model, Notes& notes) {
  for (const std::string& required : model.extensionsRequired) {
    if (!SupportedExtension(required)) {
      return Failure(Reason::kModelUnsupportedExtension,
                     "requires extension " + required + ", which is not supported");
    }
  }
  std::vector<std::string> named;
  for (const std::string& used : model.extensionsUsed) {
    if (SupportedExtension(used) ||
        std::find(model.extensionsRequired.begin(), model.extensionsRequired.end(), used) !=
            model.extensionsRequired.end() ||
        std::find(named.begin(), named.end(), used) != named.end()) {
      continue;
    }
    named.push_back(used);
    AddNote(notes, "uses extension " + used + ", which is not supported; drawn without it");
  }
  return Success();
}

}  // namespace game::detail
