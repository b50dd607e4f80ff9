#version 450
#extension GL_GOOGLE_include_directive : require
// Test pair: the material's diffuse colour, unlit, so pixels show where geometry landed.
#include "library_interface.glsl"

layout(location = 0) out vec4 outColor;

void main() { outColor = vec4(draw.materialDiffuse.rgb, 1.0); }
