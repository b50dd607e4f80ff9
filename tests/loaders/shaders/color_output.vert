#version 450
#include "library_interface.glsl"
layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec4 outColor;
void main() {
  gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0);
  outColor = draw.materialDiffuse;
}
