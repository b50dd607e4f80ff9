// Normals and tangent frames for triangles that come without them. Everything here works in the
// model's own (glTF) space, before node transforms and the change of handedness.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace game::detail {

// A unit vector perpendicular to the unit vector n.
glm::vec3 AnyPerpendicular(const glm::vec3& n);

// Smooth normals: each vertex gets the area-weighted sum of its triangles' face normals,
// normalised; a vertex whose triangles are all degenerate gets +y. triangles holds three indices
// per triangle, every one < positions.size().
std::vector<glm::vec3> GenerateNormals(const std::vector<glm::vec3>& positions,
                                       const std::vector<std::uint32_t>& triangles);

// Tangent frames as glTF asks for them when a file has none, after the conventions of the
// MikkTSpace generator: xyz unit, perpendicular to the unit normal, along +u; w (+1 or -1) such
// that cross(normal, tangent) * w runs up the image (towards -v, where a normal map's green
// points), so faces whose uvs are mirrored get w = -1. Each face adds its directions projected
// into the vertex's tangent plane, unit length, weighted by its angle at the corner. A vertex
// shared by faces of both orientations is split: the mirrored faces' corners move to a copy.
// Faces with degenerate texture coordinates add nothing; a vertex left without a direction gets
// any perpendicular and w = +1.
struct GeneratedTangents {
  std::vector<glm::vec4> tangents;       // the input's vertices first, then the copies
  std::vector<std::uint32_t> sources;    // the vertex each copy was made from, in order
  std::vector<std::uint32_t> triangles;  // the input's, with corners moved to the copies
};
GeneratedTangents GenerateTangents(const std::vector<glm::vec3>& positions,
                                   const std::vector<glm::vec3>& normals,
                                   const std::vector<glm::vec2>& texcoords,
                                   const std::vector<std::uint32_t>& triangles);

// Makes a supplied tangent unit and perpendicular to the unit normal (Gram-Schmidt) and its w
// exactly +1 or -1; falls back to any perpendicular when nothing is left of it.
glm::vec4 OrthonormalTangent(const glm::vec3& normal, const glm::vec4& tangent);

}  // namespace game::detail
