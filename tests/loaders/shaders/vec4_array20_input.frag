#version 450
// Reads all of vec4_array20_output.vert's array.
layout(location = 0) in vec4 inData[20];
layout(location = 0) out vec4 outColor;
void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 20; ++i) sum += inData[i];
  outColor = vec4(sum.rgb / 20.0, 1.0);
}
