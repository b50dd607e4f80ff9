// A model as the loader hands it to the drawing layer: CPU memory, checked, in the library's
// left-handed world (glTF's right-handed coordinates are converted by negating z and reversing
// the triangle winding, so nothing is mirrored). The vertices are the rest pose, node transforms
// applied, except for a mesh several nodes draw, and in a posable model every mesh a node draws
// neither skinned nor morphed: its vertices are kept once (twice when some of those nodes mirror
// it and some do not, or may, posed) and each node's draw carries the node's transform in
// `instances`. A posable model keeps its node tree, skins, morph targets and animations in
// `rig`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_rig.h"
#include "notes.h"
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
  // glTF's metallic-roughness model (the library's own pixel shader shades with it).
  float metallic = 1.0F;                // pbrMetallicRoughness.metallicFactor
  float roughness = 1.0F;               // pbrMetallicRoughness.roughnessFactor
  TextureRef metallicRoughnessTexture;  // B metallic, G roughness; -1 image: white
  TextureRef occlusionTexture;          // R occlusion; -1 image: white
  float occlusionStrength = 1.0F;       // occlusionTexture.strength
  float emissiveStrength = 1.0F;        // KHR_materials_emissive_strength (already in emissive)
  bool unlit = false;                   // KHR_materials_unlit
};

struct PrimitiveData {
  std::uint32_t firstIndex = 0;  // into ModelData::indices
  std::uint32_t indexCount = 0;  // a multiple of 3, or of 2 for lines (any count for points)
  bool lines = false;            // index pairs, one line each (glTF's line modes), not triangles
  bool points = false;           // one index a point (glTF's POINTS), not triangles
  // Into ModelData::materials (a default material is added when needed).
  std::uint32_t material = 0;
  // Into ModelData::instances: the draw's node transform, applied before the model's placement;
  // -1 for vertices already in the model's own space.
  std::int32_t instance = -1;
  // An instance's draw of the mesh's mirrored copy (the same count of indices), taken while its
  // node mirrors; for a model that is not posable, the same as firstIndex.
  std::uint32_t mirroredFirstIndex = 0;
};

// A node's transform over a mesh's shared vertices, in the library's left-handed frame
// (column-major). It never mirrors: a mirroring node draws the mesh's mirrored copy (made under
// glTF's x negated), and its transform undoes that mirror.
struct MeshInstanceData {
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool mirrored = false;  // the node mirrors: its draws take PrimitiveData::mirroredFirstIndex
};

// --- The file's lights (KHR_lights_punctual) and cameras, each with its node's rest world
// transform (gltf_lights.cpp, gltf_cameras.cpp) ---
enum class ModelLightType : std::uint8_t { kDirectional, kPoint, kSpot };

struct ModelLight {
  ModelLightType type = ModelLightType::kPoint;
  float color[3] = {1, 1, 1};   // linear
  float intensity = 1.0F;       // candela (point, spot) or lux (directional)
  float range = 0.0F;           // model units; 0: unlimited
  float innerConeAngle = 0.0F;  // half-angles from the spot's axis, radians
  float outerConeAngle = 0.78539816F;
  std::int32_t node = -1;  // the node that carries the light
  // The node's rest world matrix in the library's left-handed frame (column-major); the light
  // shines along its +z (glTF's -z).
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ModelCamera {
  bool orthographic = false;
  float yfov = 0.8F;  // perspective: vertical field of view, radians
  float xmag = 1.0F;  // orthographic: half the view's width and height, model units
  float ymag = 1.0F;
  float znear = 0.01F;     // model units
  float zfar = 0.0F;       // model units; 0: unlimited (perspective only)
  std::int32_t node = -1;  // the node that carries the camera
  // As ModelLight::world; the camera looks along its +z (glTF's -z) with its +y up.
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ModelData {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  // absolute, every value < vertices.size()
  std::vector<PrimitiveData> primitives;
  std::vector<MeshInstanceData> instances;  // what PrimitiveData::instance names
  std::vector<MaterialData> materials;
  std::vector<ImageData> images;     // decoded RGBA8
  std::vector<ModelLight> lights;    // in the order of the nodes that carry them
  std::vector<ModelCamera> cameras;  // likewise
  ModelRig rig;
  // What was left out or changed while the load went on (a texture that falls back, a camera
  // index that names nothing, an extension only used), in the order met; kept when the load
  // fails. The caller writes them (WriteNotes): the loader logs nothing.
  Notes notes;
};

}  // namespace game::detail
