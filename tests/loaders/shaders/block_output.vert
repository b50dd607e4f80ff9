#version 450
#include "library_interface.glsl"
// A block's members take consecutive locations: normal at 0, texcoord at 1.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 4) in vec2 inTexcoord;
layout(location = 0) out Varyings {
  vec3 normal;
  vec2 texcoord;
} outVaryings;
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  outVaryings.normal = inNormal;
  outVaryings.texcoord = inTexcoord;
}
