#version 450
#extension GL_GOOGLE_include_directive : require
// Test pair: model to clip space with the library's matrices, nothing else.
#include "library_interface.glsl"

layout(location = 0) in vec3 inPosition;

void main() { gl_Position = frame.projection * (frame.view * (draw.world * vec4(inPosition, 1.0))); }
