#version 450
layout(location = 0) out vec3 outColor;
void main() { outColor = vec3(1.0, 0.5, 0.25); }
