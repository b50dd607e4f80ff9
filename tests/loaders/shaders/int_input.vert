#version 450
layout(location = 0) in ivec3 inPosition;
void main() { gl_Position = vec4(vec3(inPosition), 1.0); }
