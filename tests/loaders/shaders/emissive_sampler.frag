#version 450
// The emissive texture binding, a plain float sampler2D: fits (pbr_textures.frag takes the
// last two).
layout(set = 1, binding = 3) uniform sampler2D emissiveTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(emissiveTexture, vec2(0.5)); }
