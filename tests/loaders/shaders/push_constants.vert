#version 450
layout(push_constant) uniform Push { mat4 transform; } push;
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = push.transform * vec4(inPosition, 1.0); }
