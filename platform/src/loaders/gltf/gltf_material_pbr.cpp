// The parts of a glTF material that only the metallic-roughness shading reads.
#include <cmath>
#include <string>

#include "gltf_materials.h"
#include "status.h"

namespace game::detail {

// A factor glTF bounds to [0, 1]; anything else falls back with a line.
float GltfMaterials::UnitFactor(double value, float fallback, const std::string& what) {
  // Out-of-range values are replaced, not clamped: 1.2 becomes the fallback, not the nearest
  // bound.
  if (std::isfinite(value) && value >= 0.0 && value <= 1.0) return static_cast<float>(value);
  // The text knows only the fallbacks 1 and 0; a caller with another one needs this extended.
  Note(what + " is not a number from 0 to 1; using " + (fallback == 1.0F ? "1" : "0"));
  return fallback;
}

// The last step of ConvertMaterial, which has already reset material. Bad factors only leave
// notes; a failure can come only from the two Texture calls.
Status GltfMaterials::MetallicRoughness(const tinygltf::Material& source, const std::string& name,
                                        MaterialData& material) {
  const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
  material.metallic = UnitFactor(pbr.metallicFactor, 1.0F, name + " metallicFactor");
  material.roughness = UnitFactor(pbr.roughnessFactor, 1.0F, name + " roughnessFactor");
  // The presence of the extension is enough; its content is not read.
  material.unlit = source.extensions.count("KHR_materials_unlit") != 0;
  const tinygltf::OcclusionTextureInfo& occlusion = source.occlusionTexture;
  // Read even when there is no occlusion texture, so a bad strength is noted there too.
  material.occlusionStrength =
      UnitFactor(occlusion.strength, 1.0F, name + " occlusionTexture strength");
  const tinygltf::TextureInfo& metallicRoughness = pbr.metallicRoughnessTexture;
  GAME_RETURN_IF_FAILED(Texture(metallicRoughness.index, metallicRoughness.texCoord,
                                metallicRoughness.extensions, name + " metallicRoughnessTexture",
                                material.metallicRoughnessTexture));
  return Texture(occlusion.index, occlusion.texCoord, occlusion.extensions,
                 name + " occlusionTexture", material.occlusionTexture);
}

}  // namespace game::detail
