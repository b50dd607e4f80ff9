#version 450
// gl_PrimitiveID in a pixel shader needs the geometry shader feature.
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(float(gl_PrimitiveID)); }
