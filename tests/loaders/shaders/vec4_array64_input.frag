#version 450
// 256 components of input: past every device's limit, and a driver crash if it got through.
layout(location = 0) in vec4 inData[64];
layout(location = 0) out vec4 outColor;
void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 64; ++i) sum += inData[i];
  outColor = sum;
}
