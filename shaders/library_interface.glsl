// The library's shader interface. Mirrors platform/src/loaders/shader_interface.h; see
// docs/shader-interface.md. Matrices are column-major and applied as M * v.

#define LIGHT_TYPE_DIRECTIONAL 0
#define LIGHT_TYPE_POINT 1
#define LIGHT_TYPE_SPOT 2
#define MAX_SHADER_LIGHTS 8

struct Light {
  vec4 position;     // xyz world position (point, spot)
  vec4 direction;    // xyz unit direction the light travels (directional, spot)
  vec4 diffuse;
  vec4 specular;
  vec4 ambient;
  vec4 attenuation;  // x a0, y a1, z a2, w range
  vec4 spot;         // x cos(inner / 2), y cos(outer / 2), z falloff
  ivec4 type;        // x LIGHT_TYPE_*
};

layout(set = 0, binding = 0, std140) uniform FrameBlock {
  mat4 view;
  mat4 projection;    // to Vulkan clip space: y down, depth 0 to 1
  vec4 eyePosition;
  ivec4 lightCount;   // x
  Light lights[MAX_SHADER_LIGHTS];  // directional first, then spot, then point
} frame;

#define ALPHA_OPAQUE 0
#define ALPHA_MASK 1
#define ALPHA_BLEND 2
#define TEXTURE_SLOT_BASE_COLOR 0
#define TEXTURE_SLOT_NORMAL 1
#define TEXTURE_SLOT_EMISSIVE 2
#define TEXTURE_SLOT_METALLIC_ROUGHNESS 3
#define TEXTURE_SLOT_OCCLUSION 4
#define TEXTURE_SLOT_COUNT 5

// uv' = (dot(row0.xyz, vec3(uv, 1)), dot(row1.xyz, vec3(uv, 1))); row0.w the set (0 or 1).
struct TextureTransform {
  vec4 row0;
  vec4 row1;
};

layout(set = 1, binding = 0, std140) uniform DrawBlock {
  mat4 world;         // model to world: the placement (T * R * S), times a node's transform for
                      // a mesh several nodes draw; it never mirrors
  vec4 materialDiffuse;
  vec4 materialAmbient;
  vec4 materialSpecular;
  vec4 materialEmissive;
  // x specular power, y 1 when the normal texture is the model's own, z the normal texture's
  // scale, w 1 when the emissive texture is the model's own
  vec4 materialParams;
  vec4 materialOptions;  // x ALPHA_*, y alpha cut-off, z 1 when double-sided
  TextureTransform textures[TEXTURE_SLOT_COUNT];  // TEXTURE_SLOT_*
  // glTF's metallic-roughness terms: x metallic factor, y roughness factor, z occlusion
  // strength, w emissive strength (already in materialEmissive)
  vec4 materialPbr;
  // x 1 when unlit, y 1 when the metallic-roughness texture is the model's own, z 1 when the
  // occlusion texture is the model's own
  vec4 materialPbrOptions;
} draw;

// Vertex inputs, for vertex shaders (declare only those you use):
//   layout(location = 0) in vec3 inPosition;   model space
//   layout(location = 1) in vec3 inNormal;
//   layout(location = 2) in vec3 inTangent;    along +u
//   layout(location = 3) in vec3 inBinormal;   along +v
//   layout(location = 4) in vec2 inTexcoord;    set 0
//   layout(location = 5) in vec4 inColor;       linear rgba, white when the model has none
//   layout(location = 6) in vec2 inTexcoord1;   set 1, zeros when the model has none
// Textures, for fragment shaders:
//   layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;  sRGB
//   layout(set = 1, binding = 2) uniform sampler2D normalTexture;     tangent-space normal, linear
//   layout(set = 1, binding = 3) uniform sampler2D emissiveTexture;   sRGB
//   layout(set = 1, binding = 4) uniform sampler2D metallicRoughnessTexture;  linear, B metal, G rough
//   layout(set = 1, binding = 5) uniform sampler2D occlusionTexture;  linear, R occlusion
// Output: layout(location = 0) out vec4 outColor;  linear; the target is sRGB
