#version 450
layout(location = 0) in vec3 inPosition;
void main() {
  double x = double(inPosition.x) * 2.0LF;
  gl_Position = vec4(float(x), inPosition.yz, 1.0);
}
