#version 450
#extension GL_GOOGLE_include_directive : require
// The library's own pixel shader as it was before glTF's metallic-roughness shading: the
// classic lights of lighting.glsl (diffuse N.L, a Blinn-Phong highlight, the lights' ambient)
// with the same material inputs (base colour, emission, normal texture, each at its own
// coordinate set and transform; alpha opaque, cut out or blended; double-sided backs flipped).
// Kept for bench/shading_cost.cpp, which compares the shading's cost against it.
#ifndef LIBRARY_MESH_BASIC_INPUTS
#define MESH_MATERIAL_VARYINGS
#endif
#include "library_interface.glsl"
#include "lighting.glsl"
#include "mesh_varyings.glsl"

layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;
layout(set = 1, binding = 2) uniform sampler2D normalTexture;
layout(set = 1, binding = 3) uniform sampler2D emissiveTexture;
layout(location = 0) out vec4 outColor;

vec4 VertexColor() {
#ifdef MESH_MATERIAL_VARYINGS
  return vColor;
#else
  return vec4(1.0);
#endif
}

vec2 TextureUv(int slot) {
  TextureTransform transform = draw.textures[slot];
#ifdef MESH_MATERIAL_VARYINGS
  vec2 uv = transform.row0.w > 0.5 ? vTexcoord1 : vTexcoord;
#else
  vec2 uv = vTexcoord;
#endif
  return vec2(dot(transform.row0.xyz, vec3(uv, 1.0)), dot(transform.row1.xyz, vec3(uv, 1.0)));
}

void main() {
  int alphaMode = int(draw.materialOptions.x);
  vec4 base = texture(baseColorTexture, TextureUv(TEXTURE_SLOT_BASE_COLOR)) * VertexColor();
  float alpha = base.a * draw.materialDiffuse.a;
  if (alphaMode == ALPHA_MASK && alpha < draw.materialOptions.y) {
    discard;
  }
  // The back of a double-sided surface faces the other way: its whole frame turns over.
  float side = (draw.materialOptions.z != 0.0 && !gl_FrontFacing) ? -1.0 : 1.0;
  vec3 toEye = SafeNormalize(frame.eyePosition.xyz - vWorldPosition, vec3(0.0, 1.0, 0.0));
  vec3 n = SafeNormalize(vWorldNormal * side, toEye);
  // Without a normal texture of the model's own the bound one is flat: skip the sample.
  if (draw.materialParams.y != 0.0) {
    n = NormalFromScaledMap(vWorldNormal * side, vWorldTangent * side, vWorldBinormal * side,
                            toEye, texture(normalTexture, TextureUv(TEXTURE_SLOT_NORMAL)).xyz,
                            draw.materialParams.z);
  }
  LightSums sums = NoLight();
  int lightCount = clamp(frame.lightCount.x, 0, MAX_SHADER_LIGHTS);
  for (int i = 0; i < lightCount; ++i) {
    AddLight(sums, frame.lights[i], frame.lights[i].type.x, vWorldPosition, n, toEye,
             draw.materialParams.x);
  }
  vec3 emission = draw.materialEmissive.rgb;
  if (draw.materialParams.w != 0.0) {
    emission *= texture(emissiveTexture, TextureUv(TEXTURE_SLOT_EMISSIVE)).rgb;
  }
  outColor = ShadeSurfaceWithEmission(base, sums, emission);
  if (alphaMode != ALPHA_BLEND) {
    outColor.a = 1.0;
  }
}
