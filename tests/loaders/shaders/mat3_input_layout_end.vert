#version 450
#include "library_interface.glsl"
// Columns at 4, 5 and 6, the layout's last three locations: two, four and two floats, each read
// as a vec3 (Vulkan fills what an attribute lacks).
layout(location = 0) in vec3 inPosition;
layout(location = 4) in mat3 inFrame;
layout(location = 0) out vec3 outNormal;
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  outNormal = inFrame[0] + inFrame[1] + inFrame[2];
}
