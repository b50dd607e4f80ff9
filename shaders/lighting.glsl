// The fixed-function lighting model shared by the library's shader pair and the demo's pair.
// Include after library_interface.glsl. Everything is in linear light and world space.
#ifndef LIGHTING_GLSL
#define LIGHTING_GLSL

// Squared lengths below this count as zero: interpolation can cancel a normal or a tangent, and
// a light can stand exactly on the surface.
const float kLightingTinyLengthSquared = 1e-12;
// Keeps 1 / (a0 + a1 d + a2 d^2) finite for tiny positive denominators.
const float kLightingMinDenominator = 1e-6;

vec3 SafeNormalize(vec3 v, vec3 fallback) {
  float lengthSquared = dot(v, v);
  return lengthSquared > kLightingTinyLengthSquared ? v * inversesqrt(lengthSquared) : fallback;
}

// Any unit vector at right angles to the unit vector n.
vec3 AnyPerpendicular(vec3 n) {
  vec3 axis = abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
  return normalize(cross(n, axis));
}

float LightAttenuation(Light light, float distanceToLight) {
  if (distanceToLight > light.attenuation.w) {
    return 0.0;
  }
  float denominator = light.attenuation.x + light.attenuation.y * distanceToLight +
                      light.attenuation.z * distanceToLight * distanceToLight;
  // Coefficients that give no positive denominator describe no fall-off at all: unattenuated.
  if (denominator <= 0.0) {
    return 1.0;
  }
  return 1.0 / max(denominator, kLightingMinDenominator);
}

// toLight: unit vector from the surface to the light.
float SpotFactor(Light light, vec3 toLight) {
  float rho = dot(-toLight, light.direction.xyz);
  float cosInner = light.spot.x;
  float cosOuter = light.spot.y;
  if (rho <= cosOuter) {
    return 0.0;
  }
  // An inner cone equal to or wider than the outer one ends here too: a hard-edged cone.
  if (rho >= cosInner) {
    return 1.0;
  }
  float falloff = light.spot.z;
  float t = (rho - cosOuter) / (cosInner - cosOuter);  // in (0, 1): both tests above failed
  return falloff > 0.0 ? pow(t, falloff) : 1.0;
}

struct LightSums {
  vec3 diffuse;
  vec3 specular;
  vec3 ambient;
};

LightSums NoLight() {
  LightSums sums;
  sums.diffuse = vec3(0.0);
  sums.specular = vec3(0.0);
  sums.ambient = vec3(0.0);
  return sums;
}

// Adds one light of the given type (LIGHT_TYPE_*) to the sums. n: unit surface normal;
// toEye: unit vector from the surface to the eye; power: the material's specular power.
void AddLight(inout LightSums sums, Light light, int lightType, vec3 surfacePosition, vec3 n,
              vec3 toEye, float power) {
  vec3 toLight;
  float attenuation = 1.0;
  float spot = 1.0;
  if (lightType == LIGHT_TYPE_DIRECTIONAL) {
    toLight = SafeNormalize(-light.direction.xyz, n);
  } else {
    vec3 offset = light.position.xyz - surfacePosition;
    float distanceToLight = length(offset);
    // A light standing on the surface shines straight along the normal.
    toLight = SafeNormalize(offset, n);
    attenuation = LightAttenuation(light, distanceToLight);
    if (lightType == LIGHT_TYPE_SPOT) {
      spot = SpotFactor(light, toLight);
    }
  }
  float strength = attenuation * spot;
  float nDotL = dot(n, toLight);
  sums.ambient += light.ambient.rgb * strength;
  if (nDotL > 0.0) {
    sums.diffuse += light.diffuse.rgb * (nDotL * strength);
    vec3 halfVector = SafeNormalize(toLight + toEye, n);
    float nDotH = max(dot(n, halfVector), 0.0);
    float highlight = power > 0.0 ? (nDotH > 0.0 ? pow(nDotH, power) : 0.0) : 1.0;
    sums.specular += light.specular.rgb * (highlight * strength);
  }
}

// colour = base (mD sum D + mA sum A) + emission + mS sum S; alpha = base alpha times diffuse
// alpha.
vec4 ShadeSurfaceWithEmission(vec4 baseColor, LightSums sums, vec3 emission) {
  vec3 rgb = baseColor.rgb * (draw.materialDiffuse.rgb * sums.diffuse +
                              draw.materialAmbient.rgb * sums.ambient) +
             emission + draw.materialSpecular.rgb * sums.specular;
  return vec4(rgb, baseColor.a * draw.materialDiffuse.a);
}

// As above with the material's emissive colour alone: colour = ... + mE + ...
vec4 ShadeSurface(vec4 baseColor, LightSums sums) {
  return ShadeSurfaceWithEmission(baseColor, sums, draw.materialEmissive.rgb);
}

// The shading normal from the interpolated frame and a tangent-space normal-map sample (0 to 1).
// Degenerate frames are rebuilt rather than letting a NaN through.
// scale multiplies the sample's tangent-plane part (glTF's normalTexture scale).
vec3 NormalFromScaledMap(vec3 interpolatedNormal, vec3 interpolatedTangent,
                         vec3 interpolatedBinormal, vec3 fallbackNormal, vec3 mapSample,
                         float scale) {
  vec3 n = SafeNormalize(interpolatedNormal, fallbackNormal);
  vec3 t = SafeNormalize(interpolatedTangent - n * dot(n, interpolatedTangent), AnyPerpendicular(n));
  vec3 b = SafeNormalize(interpolatedBinormal - n * dot(n, interpolatedBinormal) -
                             t * dot(t, interpolatedBinormal),
                         cross(n, t));
  vec3 tangentSpace = mapSample * 2.0 - 1.0;
  tangentSpace.xy *= scale;
  return SafeNormalize(t * tangentSpace.x + b * tangentSpace.y + n * tangentSpace.z, n);
}

vec3 NormalFromMap(vec3 interpolatedNormal, vec3 interpolatedTangent, vec3 interpolatedBinormal,
                   vec3 fallbackNormal, vec3 mapSample) {
  return NormalFromScaledMap(interpolatedNormal, interpolatedTangent, interpolatedBinormal,
                             fallbackNormal, mapSample, 1.0);
}

#endif  // LIGHTING_GLSL
