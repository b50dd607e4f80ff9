#version 450
// Two vec2 outputs packed into one location by their components.
layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec2 outFirst;
layout(location = 0, component = 2) out vec2 outSecond;
void main() {
  gl_Position = vec4(inPosition, 1.0);
  outFirst = inPosition.xy;
  outSecond = inPosition.yz;
}
