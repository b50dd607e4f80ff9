#version 450
layout(set = 1, binding = 0) uniform DrawBlock { mat4 world; vec4 extra[19]; } draw;
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = draw.world * vec4(inPosition, 1.0) + draw.extra[18]; }
