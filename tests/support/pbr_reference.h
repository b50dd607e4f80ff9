// An independent CPU model of the library's own shading: glTF 2.0's metallic-roughness BRDF
// (its Appendix B) under the library's lights, the ambient term of docs/shader-interface.md,
// emission and unlit. Written from those formulas, in double precision. Linear light.
#pragma once

#include <array>
#include <vector>

#include "lighting_reference.h"

namespace game::detail {

struct RefPbrMaterial {
  std::array<double, 3> baseColor{1, 1, 1};  // factor x texture x vertex colour
  double metallic = 1;
  double roughness = 1;
  double occlusion = 1;                     // 1 + strength (sample - 1)
  std::array<double, 3> emissive{0, 0, 0};  // factor x texture x strength
};

// Trowbridge-Reitz D, height-correlated Smith V and Schlick F for unit n, l, v.
struct PbrTerms {
  std::array<double, 3> fresnel{};
  double distribution = 0;
  double visibility = 0;
};
PbrTerms EvaluatePbrTerms(const RefPbrMaterial& material, const Vec3d& n, const Vec3d& toLight,
                          const Vec3d& toEye);

// The environment BRDF fit the ambient term uses: F0 x A + B.
std::array<double, 3> AmbientSpecularReference(const RefPbrMaterial& material, double nDotV);

// The colour the library's pixel shader writes at a surface point (before the sRGB encoding),
// for unit normal and toEye.
std::array<double, 3> ShadePbrReference(const RefPbrMaterial& material,
                                        const std::vector<RefLight>& lights, const Vec3d& surface,
                                        const Vec3d& normal, const Vec3d& toEye);

}  // namespace game::detail
