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

GeneratedTangents GenerateTangents(const std::vector<glm::vec3>& positions,
                                   const std::vector<glm::vec3>& normals,
                                   const std::vector<glm::vec2>& texcoords,
                                   const std::vector<std::uint32_t>& triangles) {
  // Sums per (vertex, orientation): index 2 * vertex for faces whose uvs run counter-clockwise
  // with v up (as the image shows them), 2 * vertex + 1 for mirrored ones.
  const std::size_t vertexCount = positions.size();
  std::vector<glm::vec3> uSums(vertexCount * 2, glm::vec3(0.0F));
  std::vector<glm::vec3> vSums(vertexCount * 2, glm::vec3(0.0F));
  std::vector<std::uint8_t> used(vertexCount * 2, 0);
  std::vector<std::uint8_t> cornerMirrored(triangles.size(), 0);
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const std::uint32_t corners[3] = {triangles[i], triangles[i + 1], triangles[i + 2]};
    const glm::vec3 e1 = positions[corners[1]] - positions[corners[0]];
    const glm::vec3 e2 = positions[corners[2]] - positions[corners[0]];
    // glTF's v runs down the image; the tangent frame's bitangent runs up it, with the normal
    // map's green channel, so the derivatives are taken against up = -v.
    const glm::vec2 d1(texcoords[corners[1]].x - texcoords[corners[0]].x,
                       texcoords[corners[0]].y - texcoords[corners[1]].y);
    const glm::vec2 d2(texcoords[corners[2]].x - texcoords[corners[0]].x,
                       texcoords[corners[0]].y - texcoords[corners[2]].y);
    const float area = d1.x * d2.y - d2.x * d1.y;  // twice the signed uv area
    if (!(std::fabs(area) > 1e-12F)) continue;     // degenerate texture coordinates (or NaN)
    const bool mirrored = area < 0.0F;
    const glm::vec3 dPdu = (e1 * d2.y - e2 * d1.y) / area;
    const glm::vec3 dPup = (e2 * d1.x - e1 * d2.x) / area;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t vertex = corners[k];
      const glm::vec3& n = normals[vertex];
      // Each face adds its directions in the vertex's tangent plane, unit length, weighted by
      // the face's angle at this corner: the frame does not depend on how a surface is cut
      // into triangles.
      const glm::vec3 toNext = positions[corners[(k + 1) % 3]] - positions[vertex];
      const glm::vec3 toPrevious = positions[corners[(k + 2) % 3]] - positions[vertex];
      const glm::vec3 a = toNext - n * glm::dot(n, toNext);
      const glm::vec3 b = toPrevious - n * glm::dot(n, toPrevious);
      if (!(glm::dot(a, a) > kTinySquared && glm::dot(b, b) > kTinySquared)) continue;
      const float cosine = glm::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0F, 1.0F);
      const float angle = std::acos(cosine);
      const glm::vec3 u = dPdu - n * glm::dot(n, dPdu);
      const glm::vec3 up = dPup - n * glm::dot(n, dPup);
      const std::size_t slot = vertex * 2u + (mirrored ? 1u : 0u);
      if (glm::dot(u, u) > kTinySquared) uSums[slot] += glm::normalize(u) * angle;
      if (glm::dot(up, up) > kTinySquared) vSums[slot] += glm::normalize(up) * angle;
      used[slot] = 1;
      cornerMirrored[i + k] = mirrored ? 1 : 0;
    }
  }

  GeneratedTangents out;
  out.triangles = triangles;
  out.tangents.resize(vertexCount);
  // A vertex used by faces of both orientations cannot carry one frame: the mirrored faces get
  // a copy of it.
  std::vector<std::uint32_t> mirroredCopy(vertexCount, 0);
  for (std::size_t v = 0; v < vertexCount; ++v) {
    if (used[v * 2] != 0 && used[v * 2 + 1] != 0) {
      mirroredCopy[v] = static_cast<std::uint32_t>(vertexCount + out.sources.size());
      out.sources.push_back(static_cast<std::uint32_t>(v));
    }
  }
  out.tangents.resize(vertexCount + out.sources.size());
  const auto frame = [&](std::size_t vertex, std::size_t slot) {
    const glm::vec3& n = normals[vertex];
    const float w = (slot % 2u) != 0 ? -1.0F : 1.0F;
    glm::vec3 t = uSums[slot];
    if (glm::dot(t, t) > kTinySquared) {
      t = glm::normalize(t);
    } else if (glm::dot(vSums[slot], vSums[slot]) > kTinySquared) {
      // Only the up direction survived: the tangent is the perpendicular that keeps it on the
      // side the handedness says.
      t = glm::normalize(glm::cross(vSums[slot], n)) * w;
    } else {
      return glm::vec4(AnyPerpendicular(n), 1.0F);
    }
    return glm::vec4(t, w);
  };
  for (std::size_t v = 0; v < vertexCount; ++v) {
    const bool mirroredOnly = used[v * 2] == 0 && used[v * 2 + 1] != 0;
    out.tangents[v] = frame(v, v * 2 + (mirroredOnly ? 1u : 0u));
    if (mirroredCopy[v] != 0) out.tangents[mirroredCopy[v]] = frame(v, v * 2 + 1);
  }
  for (std::size_t c = 0; c < out.triangles.size(); ++c) {
    const std::uint32_t vertex = out.triangles[c];
    if (cornerMirrored[c] != 0 && mirroredCopy[vertex] != 0)
      out.triangles[c] = mirroredCopy[vertex];
  }
  return out;
}

glm::vec4 OrthonormalTangent(const glm::vec3& normal, const glm::vec4& tangent) {
  const glm::vec3 xyz(tangent);
  glm::vec3 t = xyz - normal * glm::dot(normal, xyz);
  t = glm::dot(t, t) > kTinySquared ? glm::normalize(t) : AnyPerpendicular(normal);
  // glTF writes w as +1 or -1; any other value keeps its sign, and 0, which has none, is +1:
  // the frame of a tangent that says nothing about mirroring.
  return glm::vec4(t, tangent.w < 0.0F ? -1.0F : 1.0F);
}

}  // namespace game::detail
