#version 450
#include "library_interface.glsl"
// Reads component_output.vert's first vec2 only, leaving the second half of location 0 unread.
layout(location = 0) in vec2 inFirst;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(draw.materialDiffuse.rgb + 0.0 * vec3(inFirst, 0.0), 1.0); }
