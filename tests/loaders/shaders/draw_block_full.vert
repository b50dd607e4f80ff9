#version 450
// Exactly sizeof(DrawBlock), 352 bytes, ending in an array: fits.
layout(set = 1, binding = 0) uniform DrawBlock { mat4 world; vec4 extra[18]; } draw;
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = draw.world * vec4(inPosition, 1.0) + draw.extra[17]; }
