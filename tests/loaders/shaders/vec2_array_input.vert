#version 450
#include "library_interface.glsl"
// An array input takes a location per element: binormal (as a vec2) at 3, texcoord at 4.
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec2 inPair[2];
layout(location = 0) out vec3 outNormal;
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  outNormal = vec3(inPair[0], inPair[1].x);
}
