#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 40) out vec4 outFar;
void main() {
  gl_Position = vec4(inPosition, 1.0);
  outFar = vec4(1.0);
}
