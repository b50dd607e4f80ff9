#version 450
// color_output.vert's vec4, read without interpolation.
layout(location = 0) flat in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = inColor; }
