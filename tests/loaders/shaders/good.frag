#version 450
#include "library_interface.glsl"
layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;
layout(set = 1, binding = 2) uniform sampler2D normalTexture;
layout(location = 0) in vec3 inNormal;
layout(location = 1) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;
void main() {
  vec3 n = normalize(inNormal) + texture(normalTexture, inTexcoord).xyz;
  vec3 l = -frame.lights[0].direction.xyz;
  outColor = texture(baseColorTexture, inTexcoord) * draw.materialDiffuse * max(dot(n, l), 0.0);
}
