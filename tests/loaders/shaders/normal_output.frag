#version 450
#include "library_interface.glsl"
// Reads the vec3 at location 0 that several test vertex shaders write; colours by the material.
layout(location = 0) in vec3 inNormal;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(draw.materialDiffuse.rgb + 0.0 * inNormal, 1.0); }
