// What every shader pair sees: the vertex layout, the descriptor bindings and the std140 blocks.
// The GLSL side is shaders/library_interface.glsl; docs/shader-interface.md explains both.
// Matrices are column-major and applied as M * v. All positions and directions are in world
// space unless named otherwise; the world is left-handed with y up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace game::detail {

// --- Vertex layout: one interleaved binding (binding 0), model space ---
struct Vertex {
  float position[3];  // location 0, vec3
  float normal[3];    // location 1, vec3, unit
  float tangent[3];   // location 2, vec3, unit, along +u of the normal texture's coordinates
  // location 3, vec3, unit, along -v of the normal texture's coordinates (towards the image's
  // top, where a normal map's green channel points); its sign follows the tangent's handedness
  float binormal[3];
  float texcoord[2];              // location 4, vec2, set 0; (0, 0) is the top-left of the image
  float color[4] = {1, 1, 1, 1};  // location 5, vec4, linear rgba (glTF COLOR_0), white without
  float texcoord1[2] = {0, 0};    // location 6, vec2, set 1 (glTF TEXCOORD_1), zeros without
};
static_assert(sizeof(Vertex) == 80);
static_assert(offsetof(Vertex, normal) == 12);
static_assert(offsetof(Vertex, tangent) == 24);
static_assert(offsetof(Vertex, binormal) == 36);
static_assert(offsetof(Vertex, texcoord) == 48);
static_assert(offsetof(Vertex, color) == 56);
static_assert(offsetof(Vertex, texcoord1) == 72);

inline constexpr std::uint32_t kVertexLocationPosition = 0;
inline constexpr std::uint32_t kVertexLocationNormal = 1;
inline constexpr std::uint32_t kVertexLocationTangent = 2;
inline constexpr std::uint32_t kVertexLocationBinormal = 3;
inline constexpr std::uint32_t kVertexLocationTexcoord = 4;
inline constexpr std::uint32_t kVertexLocationColor = 5;
inline constexpr std::uint32_t kVertexLocationTexcoord1 = 6;
inline constexpr std::uint32_t kVertexLocationCount = 7;

// What the vertex buffer holds at each location: 32-bit floats, this many of them, at this
// offset. The pipelines feed these; a shader's input at a location must not want more.
struct VertexInput {
  std::uint32_t location;
  std::uint32_t floatCount;
  std::uint32_t offset;
};
inline constexpr VertexInput kVertexInputs[kVertexLocationCount] = {
    {kVertexLocationPosition, 3, offsetof(Vertex, position)},
    {kVertexLocationNormal, 3, offsetof(Vertex, normal)},
    {kVertexLocationTangent, 3, offsetof(Vertex, tangent)},
    {kVertexLocationBinormal, 3, offsetof(Vertex, binormal)},
    {kVertexLocationTexcoord, 2, offsetof(Vertex, texcoord)},
    {kVertexLocationColor, 4, offsetof(Vertex, color)},
    {kVertexLocationTexcoord1, 2, offsetof(Vertex, texcoord1)},
};

// --- Descriptor bindings ---
inline constexpr std::uint32_t kFrameSet = 0;
inline constexpr std::uint32_t kFrameBlockBinding = 0;  // uniform buffer FrameBlock
inline constexpr std::uint32_t kDrawSet = 1;
inline constexpr std::uint32_t kDrawBlockBinding = 0;         // uniform buffer DrawBlock
inline constexpr std::uint32_t kBaseColorTextureBinding = 1;  // sampler2D, sRGB, RGBA
// sampler2D, linear, tangent-space normal in RGB
inline constexpr std::uint32_t kNormalTextureBinding = 2;
inline constexpr std::uint32_t kEmissiveTextureBinding = 3;  // sampler2D, sRGB, RGB
// sampler2D, linear: B metallic, G roughness (glTF's metallicRoughnessTexture)
inline constexpr std::uint32_t kMetallicRoughnessTextureBinding = 4;
inline constexpr std::uint32_t kOcclusionTextureBinding = 5;  // sampler2D, linear: R occlusion
inline constexpr std::uint32_t kFirstTextureBinding = kBaseColorTextureBinding;
inline constexpr std::uint32_t kTextureBindingCount = 5;  // bindings 1 to 5 of the draw set

// vec4, linear colour; the target is sRGB
inline constexpr std::uint32_t kFragmentOutputLocation = 0;

// --- Lights as shaders see them ---
inline constexpr std::int32_t kLightTypeDirectional = 0;
inline constexpr std::int32_t kLightTypePoint = 1;
inline constexpr std::int32_t kLightTypeSpot = 2;
inline constexpr std::uint32_t kMaxShaderLights = 8;  // enabled lights beyond this are not seen

struct alignas(16) LightRecord {
  float position[4];     // xyz world position (point, spot); w 1
  float direction[4];    // xyz unit direction the light travels (directional, spot); w 0
  float diffuse[4];      // rgba
  float specular[4];     // rgba
  float ambient[4];      // rgba
  float attenuation[4];  // x a0, y a1, z a2 (1 / (a0 + a1 d + a2 d^2)), w range
  float spot[4];         // x cos(inner angle / 2), y cos(outer angle / 2), z falloff, w 0
  std::int32_t type[4];  // x kLightType*, yzw 0
};
static_assert(sizeof(LightRecord) == 128);
static_assert(offsetof(LightRecord, attenuation) == 80);
static_assert(offsetof(LightRecord, type) == 112);

struct alignas(16) FrameBlock {
  float view[16];                        // world to view
  float projection[16];                  // view to Vulkan clip space (y down, depth 0 to 1)
  float eyePosition[4];                  // xyz the camera's world position, w 1
  std::int32_t lightCount[4];            // x number of valid records in lights
  LightRecord lights[kMaxShaderLights];  // directional first, then spot, then point
};
static_assert(sizeof(FrameBlock) == 1184);
static_assert(offsetof(FrameBlock, eyePosition) == 128);
static_assert(offsetof(FrameBlock, lights) == 160);

// Where each texture of a material is read: TEXCOORD_0 or _1, then a 2 x 3 affine transform.
inline constexpr std::uint32_t kTextureSlotBaseColor = 0;
inline constexpr std::uint32_t kTextureSlotNormal = 1;
inline constexpr std::uint32_t kTextureSlotEmissive = 2;
inline constexpr std::uint32_t kTextureSlotMetallicRoughness = 3;
inline constexpr std::uint32_t kTextureSlotOcclusion = 4;
inline constexpr std::uint32_t kTextureSlotCount = 5;

// How a material's alpha is used (materialOptions.x).
inline constexpr std::int32_t kAlphaOpaque = 0;  // alpha ignored, written as 1
inline constexpr std::int32_t kAlphaMask = 1;    // discarded below the cut-off, else opaque
inline constexpr std::int32_t kAlphaBlend = 2;   // blended over what is behind

struct alignas(16) TextureTransform {
  // uv' = (row0.x u + row0.y v + row0.z, row1.x u + row1.y v + row1.z); row0.w is the set
  // (0 or 1) the uv comes from, row1.w unused.
  float row0[4];
  float row1[4];
};
static_assert(sizeof(TextureTransform) == 32);

struct alignas(16) DrawBlock {
  float world[16];            // model to world: translation * rotation * positive scale
  float materialDiffuse[4];   // rgba
  float materialAmbient[4];   // rgba
  float materialSpecular[4];  // rgb, a unused
  float materialEmissive[4];  // rgb, a unused
  // x specular power, y 1 when the normal texture is the model's own, z the normal texture's
  // scale (x and y of the sample), w 1 when the emissive texture is the model's own
  float materialParams[4];
  // x kAlpha*, y the alpha cut-off (kAlphaMask), z 1 when double-sided (back faces lit with the
  // flipped normal), w 0
  float materialOptions[4];
  TextureTransform textures[kTextureSlotCount];  // kTextureSlot*
  // glTF's metallic-roughness terms, after the classic ones: x metallic factor, y roughness
  // factor, z occlusion strength, w emissive strength (already in materialEmissive)
  float materialPbr[4];
  // x 1 when unlit (KHR_materials_unlit), y 1 when the metallic-roughness texture is the
  // model's own, z 1 when the occlusion texture is the model's own, w 0
  float materialPbrOptions[4];
};
static_assert(sizeof(DrawBlock) == 352);
static_assert(offsetof(DrawBlock, materialParams) == 128);
static_assert(offsetof(DrawBlock, materialOptions) == 144);
static_assert(offsetof(DrawBlock, textures) == 160);
static_assert(offsetof(DrawBlock, materialPbr) == 320);
static_assert(offsetof(DrawBlock, materialPbrOptions) == 336);

}  // namespace game::detail
