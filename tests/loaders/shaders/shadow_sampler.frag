#version 450
layout(set = 1, binding = 2) uniform sampler2DShadow depthTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(texture(depthTexture, vec3(0.5))); }
