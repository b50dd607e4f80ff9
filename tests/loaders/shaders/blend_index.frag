#version 450
// The second source of dual-source blending, a device feature the library does not enable.
layout(location = 0, index = 1) out vec4 outColor;
void main() { outColor = vec4(1.0); }
