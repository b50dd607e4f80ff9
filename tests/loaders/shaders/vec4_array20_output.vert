#version 450
#include "library_interface.glsl"
// 80 components of output (87 with gl_PerVertex): past the minimum limit of 64, within 128.
layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec4 outData[20];
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  for (int i = 0; i < 20; ++i) outData[i] = vec4(0.05 * float(i));
}
