#version 450
#include "library_interface.glsl"
// 256 components of output: past every device's limit, and a driver crash if it got through.
layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec4 outData[64];
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  for (int i = 0; i < 64; ++i) outData[i] = vec4(float(i));
}
