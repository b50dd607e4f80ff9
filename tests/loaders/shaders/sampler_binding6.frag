#version 450
layout(set = 1, binding = 6) uniform sampler2D extraTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(extraTexture, vec2(0.5)); }
