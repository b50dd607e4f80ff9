#version 450
#include "library_interface.glsl"
layout(location = 0) in Varyings {
  vec3 normal;
  vec2 texcoord;
} inVaryings;
layout(location = 0) out vec4 outColor;
void main() {
  outColor = vec4(draw.materialDiffuse.rgb + 0.0 * (inVaryings.normal + inVaryings.texcoord.xyx), 1.0);
}
