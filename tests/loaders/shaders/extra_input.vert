#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 7) in vec3 inExtra;
void main() { gl_Position = vec4(inPosition + inExtra, 1.0); }
