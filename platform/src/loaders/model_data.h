// A model as the loader hands it to the drawing layer: CPU memory, checked, in the library's
// left-handed world (glTF's right-handed coordinates are converted by negating z and reversing
// the triangle winding, so nothing is mirrored). The vertices are the rest pose, node transforms
// applied; a posable model keeps its node tree, skins, morph targets and animations in `rig`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_rig.h"
#include "shader_interface.h"

namespace game::detail {

struct ImageData {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// How a texture is sampled, as a glTF sampler describes it (its numbers turned into choices).
enum class TextureWrap : std::uint8_t { kRepeat, kClampToEdge, kMirroredRepeat };
enum class TextureFilter : std::uint8_t { kLinear, kNearest };
enum class MipmapMode : std::uint8_t { kLinear, kNearest, kNone };  // kNone: the top level only

struct SamplerData {
  TextureFilter magFilter = TextureFilter::kLinear;
  TextureFilter minFilter = TextureFilter::kLinear;
  MipmapMode mipmaps = MipmapMode::kLinear;
  TextureWrap wrapS = TextureWrap::kRepeat;
  TextureWrap wrapT = TextureWrap::kRepeat;
  bool operator==(const SamplerData&) const = default;
};

// One texture reference of a material: which image, read through which sampler, at which
// texture coordinate set, moved by which transform (KHR_texture_transform; identity without).
struct TextureRef {
  std::int32_t image = -1;     // index into ModelData::images; -1: the slot's fallback
  std::uint32_t texCoord = 0;  // 0 or 1
  SamplerData sampler;
  // uv' = (m[0] u + m[1] v + m[2], m[3] u + m[4] v + m[5])
  float transform[6] = {1, 0, 0, 0, 1, 0};
};

enum class AlphaMode : std::uint8_t { kOpaque, kMask, kBlend };

struct MaterialData {
  float baseColor[4] = {1, 1, 1, 1};  // glTF baseColorFactor
  float diffuse[4] = {1, 1, 1, 1};    // extras "diffuse", default white
  float ambient[4] = {1, 1, 1, 1};    // extras "ambient", default white
  float specular[4] = {0, 0, 0, 0};   // extras "specular", default none
  // glTF emissiveFactor, times KHR_materials_emissive_strength
  float emissive[4] = {0, 0, 0, 0};
  float power = 0.0F;           // extras "power"
  TextureRef baseColorTexture;  // -1 image: white
  TextureRef normalTexture;     // -1 image: flat normal
  TextureRef emissiveTexture;   // -1 image: white (the factor alone)
  float normalScale = 1.0F;     // glTF normalTexture.scale
  AlphaMode alphaMode = AlphaMode::kOpaque;
  float alphaCutoff = 0.5F;  // kMask only
  bool doubleSided = false;
};

struct PrimitiveData {
  std::uint32_t firstIndex = 0;  // into ModelData::indices
  std::uint32_t indexCount = 0;  // a multiple of 3, or of 2 for lines
  bool lines = false;            // index pairs, one line each (glTF's line modes), not triangles
  // Into ModelData::materials (a default material is added when needed).
  std::uint32_t material = 0;
};

struct ModelData {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  // absolute, every value < vertices.size()
  std::vector<PrimitiveData> primitives;
  std::vector<MaterialData> materials;
  std::vector<ImageData> images;  // decoded RGBA8
  ModelRig rig;
};

}  // namespace game::detail
