#version 450
#include "library_interface.glsl"
// The array's length is a specialisation constant; with no specialisation its default stands.
layout(constant_id = 0) const int kCount = 64;
layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec4 outData[kCount];
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  for (int i = 0; i < kCount; ++i) outData[i] = vec4(float(i));
}
