#version 450
layout(set = 1, binding = 1) uniform samplerCube baseColorTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(baseColorTexture, vec3(0.0, 0.0, 1.0)); }
