#version 450
// A texture and a sampler declared apart, at the library's texture bindings.
layout(set = 1, binding = 1) uniform texture2D baseTexture;
layout(set = 1, binding = 2) uniform sampler baseSampler;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(sampler2D(baseTexture, baseSampler), vec2(0.5)); }
