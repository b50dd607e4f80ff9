#version 450
layout(set = 1, binding = 1) uniform isampler2D baseTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(texture(baseTexture, vec2(0.5))); }
