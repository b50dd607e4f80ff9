#version 450
#include "library_interface.glsl"
// Reads all of member_locations_output.vert's outputs.
layout(location = 0) in vec4 inFirst;
layout(location = 3) in vec4 inSecond;
in Varyings {
  layout(location = 5) vec4 far;
  layout(location = 2) vec4 near;
} inVaryings;
layout(location = 0) out vec4 outColor;
void main() {
  vec4 sum = inFirst + inSecond + inVaryings.far + inVaryings.near;
  outColor = vec4(draw.materialDiffuse.rgb + 0.0 * sum.rgb, 1.0);
}
