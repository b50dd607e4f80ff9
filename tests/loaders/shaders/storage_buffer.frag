#version 450
layout(set = 1, binding = 0) readonly buffer Colors { vec4 colors[]; } colors;
layout(location = 0) out vec4 outColor;
void main() { outColor = colors.colors[0]; }
