#version 450
#extension GL_GOOGLE_include_directive : require
// The library's own pixel shader: every light the library hands over, read by its type field.
#include "library_interface.glsl"
#include "lighting.glsl"
#include "mesh_varyings.glsl"

layout(set = 1, binding = 1) uniform sampler2D baseColorTexture;
layout(set = 1, binding = 2) uniform sampler2D normalTexture;
layout(location = 0) out vec4 outColor;

void main() {
  vec3 toEye = SafeNormalize(frame.eyePosition.xyz - vWorldPosition, vec3(0.0, 1.0, 0.0));
  vec3 n = SafeNormalize(vWorldNormal, toEye);
  // Without a normal texture of the model's own the bound one is flat: skip the sample.
  if (draw.materialParams.y != 0.0) {
    n = NormalFromMap(vWorldNormal, vWorldTangent, vWorldBinormal, toEye,
                      texture(normalTexture, vTexcoord).xyz);
  }
  LightSums sums = NoLight();
  int lightCount = clamp(frame.lightCount.x, 0, MAX_SHADER_LIGHTS);
  for (int i = 0; i < lightCount; ++i) {
    AddLight(sums, frame.lights[i], frame.lights[i].type.x, vWorldPosition, n, toEye,
             draw.materialParams.x);
  }
  outColor = ShadeSurface(texture(baseColorTexture, vTexcoord), sums);
}
