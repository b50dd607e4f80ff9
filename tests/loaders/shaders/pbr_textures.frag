#version 450
// Reads the two textures after the classic three and the draw block's last member.
#extension GL_GOOGLE_include_directive : require
#include "library_interface.glsl"
layout(set = 1, binding = 4) uniform sampler2D metallicRoughnessTexture;
layout(set = 1, binding = 5) uniform sampler2D occlusionTexture;
layout(location = 0) out vec4 outColor;
void main() {
  outColor = texture(metallicRoughnessTexture, vec2(0.5)) * texture(occlusionTexture, vec2(0.5)) +
             draw.materialPbrOptions;
}
