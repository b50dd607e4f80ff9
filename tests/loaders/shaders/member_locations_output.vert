#version 450
#include "library_interface.glsl"
// A block whose members carry their own locations (5 and 2), beside loose outputs at 0 and 3:
// nothing overlaps, though the members in declaration order from location 0 would.
layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec4 outFirst;
layout(location = 3) out vec4 outSecond;
out Varyings {
  layout(location = 5) vec4 far;
  layout(location = 2) vec4 near;
} outVaryings;
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  outFirst = vec4(inPosition, 1.0);
  outSecond = outFirst;
  outVaryings.far = outFirst;
  outVaryings.near = outFirst;
}
