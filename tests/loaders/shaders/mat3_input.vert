#version 450
#include "library_interface.glsl"
// A matrix input takes a location per column: normal, tangent and binormal at 1, 2 and 3.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in mat3 inFrame;
layout(location = 0) out vec3 outNormal;
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  outNormal = inFrame[0] + inFrame[1] + inFrame[2];
}
