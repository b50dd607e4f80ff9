#version 450
// gl_SampleID needs sample-rate shading, which the library does not enable.
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(float(gl_SampleID)); }
