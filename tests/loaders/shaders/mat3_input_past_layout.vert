#version 450
// Columns at 3, 4 and 5: the vertex layout ends at 4.
layout(location = 0) in vec3 inPosition;
layout(location = 3) in mat3 inFrame;
void main() { gl_Position = vec4(inPosition + inFrame[2], 1.0); }
