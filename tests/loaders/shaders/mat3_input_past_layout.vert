#version 450
// Columns at 5, 6 and 7: the vertex layout ends at 6.
layout(location = 0) in vec3 inPosition;
layout(location = 5) in mat3 inFrame;
void main() { gl_Position = vec4(inPosition + inFrame[2], 1.0); }
