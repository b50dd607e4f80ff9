#version 330
// The demo's pixel shader (shaders/normal_mesh_lights.frag with shaders/lighting.glsl): the
// fixed-function model, directional, spot and point light in that order, in linear light; the
// result is encoded to sRGB here (the demo's target does it on write).
in vec3 vWorldPosition;
in vec3 vWorldNormal;
in vec3 vWorldTangent;
in vec3 vWorldBinormal;
in vec2 vTexcoord;

uniform sampler2D texture0;  // base colour, sRGB-encoded
uniform sampler2D texture2;  // normal map, linear

uniform vec3 eyePosition;
uniform vec4 lightPosition[3];
uniform vec4 lightDirection[3];
uniform vec4 lightDiffuse[3];
uniform vec4 lightSpecular[3];
uniform vec4 lightAmbient[3];
uniform vec4 lightAttenuation[3];  // x a0, y a1, z a2, w range
uniform vec4 lightSpot[3];         // x cos(inner / 2), y cos(outer / 2), z falloff
uniform vec4 materialDiffuse;
uniform vec4 materialAmbient;
uniform vec4 materialSpecular;
uniform vec4 materialEmissive;
uniform float materialPower;

out vec4 finalColor;

const int kDirectional = 0;
const int kSpot = 1;
const int kPoint = 2;

vec3 SafeNormalize(vec3 v, vec3 fallback) {
  float lengthSquared = dot(v, v);
  return lengthSquared > 1e-12 ? v * inversesqrt(lengthSquared) : fallback;
}

vec3 AnyPerpendicular(vec3 n) {
  vec3 axis = abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
  return normalize(cross(n, axis));
}

float Attenuation(int i, float d) {
  vec4 a = lightAttenuation[i];
  if (d > a.w) return 0.0;
  float denominator = a.x + a.y * d + a.z * d * d;
  if (denominator <= 0.0) return 1.0;
  return 1.0 / max(denominator, 1e-6);
}

float Spot(int i, vec3 toLight) {
  float rho = dot(-toLight, lightDirection[i].xyz);
  float cosInner = lightSpot[i].x;
  float cosOuter = lightSpot[i].y;
  if (rho <= cosOuter) return 0.0;
  if (rho >= cosInner) return 1.0;
  float falloff = lightSpot[i].z;
  float t = (rho - cosOuter) / (cosInner - cosOuter);
  return falloff > 0.0 ? pow(t, falloff) : 1.0;
}

void AddLight(inout vec3 diffuse, inout vec3 specular, inout vec3 ambient, int i, vec3 n,
              vec3 toEye) {
  vec3 toLight;
  float strength = 1.0;
  if (i == kDirectional) {
    toLight = SafeNormalize(-lightDirection[i].xyz, n);
  } else {
    vec3 offset = lightPosition[i].xyz - vWorldPosition;
    toLight = SafeNormalize(offset, n);
    strength = Attenuation(i, length(offset));
    if (i == kSpot) strength *= Spot(i, toLight);
  }
  float nDotL = dot(n, toLight);
  ambient += lightAmbient[i].rgb * strength;
  if (nDotL > 0.0) {
    diffuse += lightDiffuse[i].rgb * (nDotL * strength);
    vec3 halfVector = SafeNormalize(toLight + toEye, n);
    float nDotH = max(dot(n, halfVector), 0.0);
    float highlight =
        materialPower > 0.0 ? (nDotH > 0.0 ? pow(nDotH, materialPower) : 0.0) : 1.0;
    specular += lightSpecular[i].rgb * (highlight * strength);
  }
}

vec3 SrgbToLinear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

vec3 LinearToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

void main() {
  vec3 toEye = SafeNormalize(eyePosition - vWorldPosition, vec3(0.0, 1.0, 0.0));
  vec3 n0 = SafeNormalize(vWorldNormal, toEye);
  vec3 t = SafeNormalize(vWorldTangent - n0 * dot(n0, vWorldTangent), AnyPerpendicular(n0));
  vec3 b = SafeNormalize(vWorldBinormal - n0 * dot(n0, vWorldBinormal) -
                             t * dot(t, vWorldBinormal),
                         cross(n0, t));
  vec3 tangentSpace = texture(texture2, vTexcoord).xyz * 2.0 - 1.0;
  vec3 n = SafeNormalize(t * tangentSpace.x + b * tangentSpace.y + n0 * tangentSpace.z, n0);
  vec3 diffuse = vec3(0.0);
  vec3 specular = vec3(0.0);
  vec3 ambient = vec3(0.0);
  AddLight(diffuse, specular, ambient, kDirectional, n, toEye);
  AddLight(diffuse, specular, ambient, kSpot, n, toEye);
  AddLight(diffuse, specular, ambient, kPoint, n, toEye);
  vec4 base = texture(texture0, vTexcoord);
  base.rgb = SrgbToLinear(base.rgb);
  vec3 rgb = base.rgb * (materialDiffuse.rgb * diffuse + materialAmbient.rgb * ambient) +
             materialEmissive.rgb + materialSpecular.rgb * specular;
  finalColor = vec4(LinearToSrgb(rgb), base.a * materialDiffuse.a);
}
