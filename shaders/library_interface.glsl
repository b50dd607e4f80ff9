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

layout(set = 1, binding = 0, std140) uniform DrawBlock {
  mat4 world;         // model to world: translation * rotation * positive scale
  vec4 materialDiffuse;
  vec4 materialAmbient;
  vec4 materialSpecular;
  vec4 materialEmissive;
  vec4 materialParams;  // x specular power, y 1 when the normal texture is the model's own
} draw;

// Vertex inputs, for vertex shaders (declare only those you use):
//   layout(location = 0) in vec3 inPosition;   model space
//   layout(location = 1) in vec3 inNormal;
//   layout(location = 2) in vec3 inTangent;    along +u
//   layout(location = 3) in vec3 inBinormal;   along +v
//   layout(location = 4) in vec2 inTexcoord;
// Textures, for fragment shaders:
//   layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;  sRGB
//   layout(set = 1, binding = 2) uniform sampler2D normalTexture;     tangent-space normal, linear
// Output: layout(location = 0) out vec4 outColor;  linear; the target is sRGB
