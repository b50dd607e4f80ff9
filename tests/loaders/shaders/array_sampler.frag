#version 450
layout(set = 1, binding = 3) uniform sampler2DArray layers;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(layers, vec3(0.5, 0.5, 1.0)); }
