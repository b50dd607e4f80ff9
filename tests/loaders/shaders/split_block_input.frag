#version 450
#include "library_interface.glsl"
// block_output.vert's members read as two plain inputs at the locations they take.
layout(location = 0) in vec3 inNormal;
layout(location = 1) in vec2 inTexcoord;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(draw.materialDiffuse.rgb + 0.0 * (inNormal + inTexcoord.xyx), 1.0); }
