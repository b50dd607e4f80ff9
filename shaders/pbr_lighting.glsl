// glTF's metallic-roughness model (glTF 2.0, Appendix B) under the library's lights, for the
// library's own pixel shader. Include after lighting.glsl. Linear light, world space.
#ifndef PBR_LIGHTING_GLSL
#define PBR_LIGHTING_GLSL

const float kPi = 3.14159265358979;
// Roughness 0 would make the highlight a delta (D of 0 / 0 at n.h = 1): alpha stays above this.
const float kMinAlpha = 1e-3;

struct PbrSurface {
  vec3 diffuseColor;  // c_diff = mix(c, 0, metallic)
  vec3 f0;            // mix(0.04, c, metallic)
  float alpha;        // roughness squared
  float roughness;
};

PbrSurface MakePbrSurface(vec3 baseColor, float metallic, float roughness) {
  PbrSurface surface;
  surface.diffuseColor = mix(baseColor, vec3(0.0), metallic);
  surface.f0 = mix(vec3(0.04), baseColor, metallic);
  surface.roughness = roughness;
  surface.alpha = max(roughness * roughness, kMinAlpha);
  return surface;
}

// One light's share: pi (n.l) [E_d (1 - F) c_diff / pi + E_s F D V], times attenuation and cone;
// its ambient colour (times attenuation and cone) into ambientSum.
vec3 PbrLight(Light light, int lightType, vec3 surfacePosition, vec3 n, vec3 toEye,
              PbrSurface surface, inout vec3 ambientSum) {
  vec3 toLight;
  float strength = 1.0;
  if (lightType == LIGHT_TYPE_DIRECTIONAL) {
    toLight = SafeNormalize(-light.direction.xyz, n);
  } else {
    vec3 offset = light.position.xyz - surfacePosition;
    toLight = SafeNormalize(offset, n);
    strength = LightAttenuation(light, length(offset));
    if (lightType == LIGHT_TYPE_SPOT) {
      strength *= SpotFactor(light, toLight);
    }
  }
  ambientSum += light.ambient.rgb * strength;
  float nDotL = dot(n, toLight);
  if (nDotL <= 0.0 || strength <= 0.0) {
    return vec3(0.0);
  }
  float nDotV = max(dot(n, toEye), 0.0);
  vec3 h = SafeNormalize(toLight + toEye, n);
  float nDotH = max(dot(n, h), 0.0);
  float vDotH = abs(dot(toEye, h));
  float oneMinus = 1.0 - vDotH;
  float oneMinus2 = oneMinus * oneMinus;
  vec3 fresnel = surface.f0 + (1.0 - surface.f0) * (oneMinus2 * oneMinus2 * oneMinus);
  float alpha2 = surface.alpha * surface.alpha;
  float dDenominator = nDotH * nDotH * (alpha2 - 1.0) + 1.0;
  float distribution = alpha2 / (kPi * dDenominator * dDenominator);
  float vDenominator = nDotL * sqrt(nDotV * nDotV * (1.0 - alpha2) + alpha2) +
                       nDotV * sqrt(nDotL * nDotL * (1.0 - alpha2) + alpha2);
  float visibility = vDenominator > 0.0 ? 0.5 / vDenominator : 0.0;
  vec3 diffuse = light.diffuse.rgb * (1.0 - fresnel) * surface.diffuseColor;
  vec3 specular = light.specular.rgb * fresnel * (kPi * distribution * visibility);
  return (diffuse + specular) * (nDotL * strength);
}

// The specular part of the ambient term: an analytic fit of the split-sum environment BRDF
// (F0 scale A and bias B over roughness and n.v), so that metals under ambient light show their
// colour and dielectrics a faint Fresnel rim.
vec3 AmbientSpecular(PbrSurface surface, float nDotV) {
  vec4 r = surface.roughness * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
  float a004 = min(r.x * r.x, exp2(-9.28 * nDotV)) * r.x + r.y;
  vec2 scaleBias = vec2(-1.04, 1.04) * a004 + r.zw;
  return surface.f0 * scaleBias.x + scaleBias.y;
}

#endif  // PBR_LIGHTING_GLSL
