#version 450
// Location 0 read as integers where color_output.vert writes floats.
layout(location = 0) flat in ivec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(inColor) / 255.0; }
