#version 450
#extension GL_GOOGLE_include_directive : require
// The demo's pixel shader: per-pixel lighting with the normal map for the demo's rig, which the
// library hands over as directional (index 0), spot (index 1) and point (index 2). The types are
// taken from the indices on purpose: a light at the wrong index must show.
#include "library_interface.glsl"
#include "lighting.glsl"
#include "mesh_varyings.glsl"

layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;
layout(set = 1, binding = 2) uniform sampler2D normalTexture;
layout(location = 0) out vec4 outColor;

const int kDirectionalLightIndex = 0;
const int kSpotLightIndex = 1;
const int kPointLightIndex = 2;

void main() {
  vec3 toEye = SafeNormalize(frame.eyePosition.xyz - vWorldPosition, vec3(0.0, 1.0, 0.0));
  vec3 n = NormalFromMap(vWorldNormal, vWorldTangent, vWorldBinormal, toEye,
                         texture(normalTexture, vTexcoord).xyz);
  float power = draw.materialParams.x;
  int lightCount = frame.lightCount.x;
  LightSums sums = NoLight();
  if (kDirectionalLightIndex < lightCount) {
    AddLight(sums, frame.lights[kDirectionalLightIndex], LIGHT_TYPE_DIRECTIONAL, vWorldPosition,
             n, toEye, power);
  }
  if (kSpotLightIndex < lightCount) {
    AddLight(sums, frame.lights[kSpotLightIndex], LIGHT_TYPE_SPOT, vWorldPosition, n, toEye,
             power);
  }
  if (kPointLightIndex < lightCount) {
    AddLight(sums, frame.lights[kPointLightIndex], LIGHT_TYPE_POINT, vWorldPosition, n, toEye,
             power);
  }
  outColor = ShadeSurface(texture(baseColorTexture, vTexcoord), sums);
}
