/*
 * Computes in doubles the colour one surface point should have under a list of lights, for
 * comparison with what the library renders. ShadePbrReference drives the work: it starts from
 * emission, gets each light's strength and direction from LightReach, and adds diffuse and
 * specular from the terms EvaluatePbrTerms returns. Ambient light is summed on the way and applied
 * once at the end through AmbientSpecularReference. Directions are expected at unit length, since
 * nothing here normalises them except the half vector.
 */
#include "pbr_reference.h"

#include <algorithm>
#include <cmath>

namespace game::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The library keeps alpha above this so that roughness 0 stays finite.
constexpr double kMinAlpha = 1e-3;

double Dot3(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double Mix(double a, double b, double t) { return a * (1 - t) + b * t; }

}  // namespace

PbrTerms EvaluatePbrTerms(const RefPbrMaterial& material, const Vec3d& n, const Vec3d& toLight,
                          const Vec3d& toEye) {
  PbrTerms terms;
  Vec3d h{toLight.x + toEye.x, toLight.y + toEye.y, toLight.z + toEye.z};
  const double hLength = std::sqrt(Dot3(h, h));
  // With the light exactly opposite the eye the sum is near zero and has no direction, so the
  // normal stands in and the division is avoided.
  h = hLength > 1e-12 ? Vec3d{h.x / hLength, h.y / hLength, h.z / hLength} : n;
  const double vDotH = std::fabs(Dot3(toEye, h));
  const double nDotH = std::max(Dot3(n, h), 0.0);
  const double nDotL = Dot3(n, toLight);
  const double nDotV = std::max(Dot3(n, toEye), 0.0);
  for (int c = 0; c < 3; ++c) {
    // Metallic 0 gives 0.04 and metallic 1 the base colour: metallic 0.5 with base 0.8 gives 0.42.
    const double f0 = Mix(0.04, material.baseColor[c], material.metallic);
    terms.fresnel[c] = f0 + (1 - f0) * std::pow(1 - vDotH, 5);
  }
  const double alpha = std::max(material.roughness * material.roughness, kMinAlpha);
  const double alpha2 = alpha * alpha;
  // For roughness 0.5, alpha2 is 0.0625; at nDotH 1, d is also 0.0625 and the distribution peaks
  // at 1 / (pi 0.0625), about 5.09.
  const double d = nDotH * nDotH * (alpha2 - 1) + 1;
  terms.distribution = alpha2 / (kPi * d * d);
  // The usual division by 4 (n.l)(n.v) is already folded in, so callers multiply F, D and V
  // directly: head on, v is 2 and the visibility 0.25.
  const double v = nDotL * std::sqrt(nDotV * nDotV * (1 - alpha2) + alpha2) +
                   nDotV * std::sqrt(nDotL * nDotL * (1 - alpha2) + alpha2);
  // nDotL is not clamped above, so this also yields 0 when v is negative, as well as when both
  // cosines are 0.
  terms.visibility = v > 0 ? 0.5 / v : 0.0;
  return terms;
}

std::array<double, 3> AmbientSpecularReference(const RefPbrMaterial& material, double nDotV) {
  const double r = material.roughness;
  const double c0[4] = {-1, -0.0275, -0.572, 0.022};
  const double c1[4] = {1, 0.0425, 1.04, -0.04};
  double fit[4];
  for (int i = 0; i < 4; ++i) fit[i] = r * c0[i] + c1[i];
  // At roughness 0 seen head on, the min picks 2^-9.28, about 0.0016; a004 is then about 0.044,
  // scale 0.994 and bias 0.006.
  const double a004 = std::min(fit[0] * fit[0], std::exp2(-9.28 * nDotV)) * fit[0] + fit[1];
  const double scale = -1.04 * a004 + fit[2];
  const double bias = 1.04 * a004 + fit[3];
  std::array<double, 3> out{};
  for (int c = 0; c < 3; ++c) {
    out[c] = Mix(0.04, material.baseColor[c], material.metallic) * scale + bias;
  }
  return out;
}

std::array<double, 3> ShadePbrReference(const RefPbrMaterial& material,
                                        const std::vector<RefLight>& lights, const Vec3d& surface,
                                        const Vec3d& normal, const Vec3d& toEye) {
  std::array<double, 3> diffuseColor{};
  for (int c = 0; c < 3; ++c) diffuseColor[c] = Mix(material.baseColor[c], 0, material.metallic);
  std::array<double, 3> out = material.emissive;
  std::array<double, 3> ambient{0, 0, 0};
  for (const RefLight& light : lights) {
    Vec3d toLight;
    const double strength = LightReach(light, surface, normal, toLight);
    // Summed before the facing test below, so a light behind the surface still adds its ambient
    // part.
    for (int c = 0; c < 3; ++c) ambient[c] += light.ambient[c] * strength;
    const double nDotL = Dot3(normal, toLight);
    if (nDotL <= 0 || strength <= 0) continue;
    const PbrTerms terms = EvaluatePbrTerms(material, normal, toLight, toEye);
    for (int c = 0; c < 3; ++c) {
      // pi (n.l) [E_d (1 - F) c_diff / pi + E_s F D V]
      const double diffuse = light.diffuse[c] * (1 - terms.fresnel[c]) * diffuseColor[c] / kPi;
      const double specular =
          light.specular[c] * terms.fresnel[c] * terms.distribution * terms.visibility;
      // The leading pi cancels the one dividing diffuse: a white non-metal lit and seen head on at
      // strength 1 gets 0.96 of the light's diffuse colour.
      out[c] += kPi * nDotL * strength * (diffuse + specular);
    }
  }
  const std::array<double, 3> ambientSpecular =
      AmbientSpecularReference(material, std::max(Dot3(normal, toEye), 0.0));
  for (int c = 0; c < 3; ++c) {
    // Occlusion dims the ambient part only, not direct light or emission.
    out[c] += ambient[c] * material.occlusion * (diffuseColor[c] + ambientSpecular[c]);
  }
  return out;
}

}  // namespace game::detail
