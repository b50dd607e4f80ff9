#version 450
#include "library_interface.glsl"
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inTangent;
layout(location = 3) in vec3 inBinormal;
layout(location = 4) in vec2 inTexcoord;
layout(location = 0) out vec3 outNormal;
layout(location = 1) out vec2 outTexcoord;
void main() {
  vec4 world = draw.world * vec4(inPosition, 1.0);
  gl_Position = frame.projection * frame.view * world;
  outNormal = mat3(draw.world) * (inNormal + inTangent + inBinormal);
  outTexcoord = inTexcoord;
}
