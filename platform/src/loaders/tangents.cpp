#include "tangents.h"

#include <cmath>

namespace game::detail {
namespace {

// Below this squared length a direction is treated as lost (unit-scale models, float precision).
constexpr float kTinySquared = 1e-20F;

}  // namespace

glm::vec3 AnyPerpendicular(const glm::vec3& n) {
  // Cross with the axis least aligned with n, so the result never vanishes.
  const glm::vec3 axis = std::fabs(n.x) < 0.9F ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
  return glm::normalize(glm::cross(axis, n));
}

std::vector<glm::vec3> GenerateNormals(const std::vector<glm::vec3>& positions,
                                       const std::vector<std::uint32_t>& triangles) {
  std::vector<glm::vec3> sums(positions.size(), glm::vec3(0.0F));
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const glm::vec3& a = positions[triangles[i]];
    const glm::vec3& b = positions[triangles[i + 1]];
    const glm::vec3& c = positions[triangles[i + 2]];
    // Unnormalised: its length is twice the area, which is the weight.
    const glm::vec3 face = glm::cross(b - a, c - a);
    for (std::size_t k = 0; k < 3; ++k) sums[triangles[i + k]] += face;
  }
  for (glm::vec3& n : sums) {
    n = glm::dot(n, n) > kTinySquared ? glm::normalize(n) : glm::vec3(0, 1, 0);
  }
  return sums;
}

std::vector<glm::vec4> GenerateTangents(const std::vector<glm::vec3>& positions,
                                        const std::vector<glm::vec3>& normals,
                                        const std::vector<glm::vec2>& texcoords,
                                        const std::vector<std::uint32_t>& triangles) {
  std::vector<glm::vec3> uSums(positions.size(), glm::vec3(0.0F));
  std::vector<glm::vec3> vSums(positions.size(), glm::vec3(0.0F));
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const std::uint32_t i0 = triangles[i];
    const std::uint32_t i1 = triangles[i + 1];
    const std::uint32_t i2 = triangles[i + 2];
    const glm::vec3 e1 = positions[i1] - positions[i0];
    const glm::vec3 e2 = positions[i2] - positions[i0];
    const glm::vec2 d1 = texcoords[i1] - texcoords[i0];
    const glm::vec2 d2 = texcoords[i2] - texcoords[i0];
    const float r = d1.x * d2.y - d2.x * d1.y;
    if (!(std::fabs(r) > 1e-12F)) continue;  // degenerate texture coordinates (or NaN)
    // dP/du and dP/dv scaled by |r|, so larger texture areas weigh more and no division blows up.
    const float sign = r > 0.0F ? 1.0F : -1.0F;
    const glm::vec3 dPdu = (e1 * d2.y - e2 * d1.y) * sign;
    const glm::vec3 dPdv = (e2 * d1.x - e1 * d2.x) * sign;
    for (std::uint32_t index : {i0, i1, i2}) {
      uSums[index] += dPdu;
      vSums[index] += dPdv;
    }
  }
  std::vector<glm::vec4> tangents(positions.size());
  for (std::size_t v = 0; v < positions.size(); ++v) {
    const glm::vec3& n = normals[v];
    glm::vec3 t = uSums[v] - n * glm::dot(n, uSums[v]);
    if (glm::dot(t, t) > kTinySquared) {
      t = glm::normalize(t);
    } else if (glm::dot(vSums[v], vSums[v]) > kTinySquared) {
      // Only the v direction survived: the tangent is the perpendicular that keeps it on the
      // right-handed side.
      glm::vec3 b = vSums[v] - n * glm::dot(n, vSums[v]);
      t = glm::dot(b, b) > kTinySquared ? glm::normalize(glm::cross(b, n)) : AnyPerpendicular(n);
    } else {
      t = AnyPerpendicular(n);
    }
    const float w = glm::dot(glm::cross(n, t), vSums[v]) < 0.0F ? -1.0F : 1.0F;
    tangents[v] = glm::vec4(t, w);
  }
  return tangents;
}

glm::vec4 OrthonormalTangent(const glm::vec3& normal, const glm::vec4& tangent) {
  const glm::vec3 xyz(tangent);
  glm::vec3 t = xyz - normal * glm::dot(normal, xyz);
  t = glm::dot(t, t) > kTinySquared ? glm::normalize(t) : AnyPerpendicular(normal);
  return glm::vec4(t, tangent.w < 0.0F ? -1.0F : 1.0F);
}

}  // namespace game::detail
