#version 450
// Two colour outputs at 0 and 1; the library renders to one attachment.
layout(location = 0) out vec4 outColors[2];
void main() {
  outColors[0] = vec4(1.0);
  outColors[1] = vec4(0.0);
}
