#version 450
// vec4_array20_input.frag's 80 components, and gl_FragCoord (4) and gl_FrontFacing (1): 85 in all.
layout(location = 0) in vec4 inData[20];
layout(location = 0) out vec4 outColor;
void main() {
  vec4 sum = gl_FrontFacing ? gl_FragCoord : vec4(0.0);
  for (int i = 0; i < 20; ++i) sum += inData[i];
  outColor = vec4(sum.rgb / 20.0, 1.0);
}
