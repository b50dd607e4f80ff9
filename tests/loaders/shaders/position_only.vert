#version 450
#include "library_interface.glsl"
// Writes no output but gl_Position.
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = frame.projection * frame.view * draw.world * vec4(inPosition, 1.0); }
