#version 450
// A block of 31 vec4 members: 124 components, 131 with gl_PerVertex, past 128.
layout(location = 0) in vec3 inPosition;
layout(location = 0) out Wide {
  vec4 v[31];
} outWide;
void main() {
  gl_Position = vec4(inPosition, 1.0);
  for (int i = 0; i < 31; ++i) outWide.v[i] = vec4(1.0);
}
