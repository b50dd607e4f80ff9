#version 450
layout(set = 1, binding = 1, rgba8) uniform readonly image2D baseImage;
layout(location = 0) out vec4 outColor;
void main() { outColor = imageLoad(baseImage, ivec2(0)); }
