#version 450
#extension GL_GOOGLE_include_directive : require
// The library's own pixel shader: glTF's metallic-roughness model (pbr_lighting.glsl) under every
// light the library hands over, read by its type field, with the material as glTF describes it:
// base colour = factor x texture x vertex colour, metallic and roughness = factors x the
// metallic-roughness texture's B and G, occlusion (its texture's R, by its strength) on the
// ambient term only, emission = factor x texture x strength, the normal texture with its scale,
// each texture at its own coordinate set and transform; unlit materials show the base colour
// alone; alpha opaque, cut out or blended; back faces of double-sided materials lit with the
// flipped normal.
// Built twice: as it is, and with LIBRARY_MESH_BASIC_INPUTS for vertex shaders that write only
// locations 0 to 4 (no vertex colour, no second set: white and set 0 stand in).
#ifndef LIBRARY_MESH_BASIC_INPUTS
#define MESH_MATERIAL_VARYINGS
#endif
#include "library_interface.glsl"
#include "lighting.glsl"
#include "pbr_lighting.glsl"
#include "mesh_varyings.glsl"

layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;
layout(set = 1, binding = 2) uniform sampler2D normalTexture;
layout(set = 1, binding = 3) uniform sampler2D emissiveTexture;
layout(set = 1, binding = 4) uniform sampler2D metallicRoughnessTexture;
layout(set = 1, binding = 5) uniform sampler2D occlusionTexture;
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
  if (draw.materialPbrOptions.x != 0.0) {
    outColor = vec4(base.rgb * draw.materialDiffuse.rgb, alphaMode == ALPHA_BLEND ? alpha : 1.0);
    return;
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
  float metallic = draw.materialPbr.x;
  float roughness = draw.materialPbr.y;
  if (draw.materialPbrOptions.y != 0.0) {
    vec4 sampled = texture(metallicRoughnessTexture, TextureUv(TEXTURE_SLOT_METALLIC_ROUGHNESS));
    metallic *= sampled.b;
    roughness *= sampled.g;
  }
  PbrSurface surface = MakePbrSurface(base.rgb * draw.materialDiffuse.rgb, clamp(metallic, 0.0, 1.0),
                                      clamp(roughness, 0.0, 1.0));
  vec3 lit = vec3(0.0);
  vec3 ambientSum = vec3(0.0);
  int lightCount = clamp(frame.lightCount.x, 0, MAX_SHADER_LIGHTS);
  for (int i = 0; i < lightCount; ++i) {
    lit += PbrLight(frame.lights[i], frame.lights[i].type.x, vWorldPosition, n, toEye, surface,
                    ambientSum);
  }
  float occlusion = 1.0;
  if (draw.materialPbrOptions.z != 0.0) {
    float sampled = texture(occlusionTexture, TextureUv(TEXTURE_SLOT_OCCLUSION)).r;
    occlusion = 1.0 + draw.materialPbr.z * (sampled - 1.0);
  }
  vec3 ambient = ambientSum * occlusion *
                 (surface.diffuseColor + AmbientSpecular(surface, max(dot(n, toEye), 0.0)));
  vec3 emission = draw.materialEmissive.rgb;
  if (draw.materialParams.w != 0.0) {
    emission *= texture(emissiveTexture, TextureUv(TEXTURE_SLOT_EMISSIVE)).rgb;
  }
  outColor = vec4(lit + ambient + emission, alpha);
  if (alphaMode != ALPHA_BLEND) {
    outColor.a = 1.0;
  }
}
