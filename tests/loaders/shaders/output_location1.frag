#version 450
layout(location = 1) out vec4 outColor;
void main() { outColor = vec4(1.0); }
