#include "tangents.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game::detail {
namespace {

struct DegenerateCase {
  const char* name;
  std::vector<glm::vec2> texcoords;
};
void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

// A right triangle in the xy plane facing +z, whatever its texture coordinates, gets a unit
// tangent perpendicular to the normal and w of +1 or -1.
class GeneratedTangentTest : public testing::TestWithParam<DegenerateCase> {};

TEST_P(GeneratedTangentTest, IsAUnitPerpendicular) {
  const std::vector<glm::vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<glm::vec3> normals(3, glm::vec3(0, 0, 1));
  const std::vector<glm::vec4> tangents =
      GenerateTangents(positions, normals, GetParam().texcoords, {0, 1, 2}).tangents;
  for (const glm::vec4& t : tangents) {
    EXPECT_NEAR(glm::length(glm::vec3(t)), 1.0F, 1e-6F);
    EXPECT_NEAR(glm::dot(glm::vec3(t), glm::vec3(0, 0, 1)), 0.0F, 1e-6F);
    EXPECT_EQ(std::abs(t.w), 1.0F);
  }
}

INSTANTIATE_TEST_SUITE_P(Texcoords, GeneratedTangentTest,
                         testing::Values(DegenerateCase{"AllEqual",
                                                        {{0.5F, 0.5F}, {0.5F, 0.5F}, {0.5F, 0.5F}}},
                                         DegenerateCase{"Collinear", {{0, 0}, {1, 1}, {2, 2}}},
                                         DegenerateCase{"NotANumber", {{0, 0}, {NAN, 0}, {0, 1}}},
                                         DegenerateCase{"Regular", {{0, 0}, {1, 0}, {0, 1}}}),
                         [](const testing::TestParamInfo<DegenerateCase>& param) {
                           return std::string(param.param.name);
                         });

// Texture directions chosen by hand: u along +y, v along -x (vSign 1) or +x (vSign -1). The
// tangent must follow +u and cross(n, t) * w must run up the image, along -v, where a glTF
// normal map's green channel points.
TEST(GeneratedTangent, FollowsUAndItsBitangentRunsUpTheImage) {
  const std::vector<glm::vec3> positions = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  const std::vector<glm::vec3> normals(3, glm::vec3(0, 0, 1));
  for (float vSign : {1.0F, -1.0F}) {
    const std::vector<glm::vec2> texcoords = {{0, 0}, {1, 0}, {0, vSign}};
    const GeneratedTangents frames = GenerateTangents(positions, normals, texcoords, {0, 1, 2});
    EXPECT_TRUE(frames.sources.empty());
    for (const glm::vec4& t : frames.tangents) {
      EXPECT_NEAR(glm::distance(glm::vec3(t), glm::vec3(0, 1, 0)), 0.0F, 1e-6F);
      const glm::vec3 binormal = glm::cross(glm::vec3(0, 0, 1), glm::vec3(t)) * t.w;
      EXPECT_NEAR(glm::distance(binormal, glm::vec3(vSign, 0, 0)), 0.0F, 1e-6F) << vSign;
      // Mirrored uvs (v running the other way round the triangle) are the w = -1 case.
      EXPECT_EQ(t.w, vSign > 0 ? -1.0F : 1.0F) << vSign;
    }
  }
}

// A strip of two quads facing +z whose second quad has its texture mirrored left to right (as a
// symmetric model's uv layout does): the two vertices on the seam belong to faces of both
// orientations, so they are split, and every corner's frame follows its own face.
TEST(GeneratedTangent, SplitsVerticesWhereMirroredFacesMeet) {
  const std::vector<glm::vec3> positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0},
                                            {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  const std::vector<glm::vec3> normals(6, glm::vec3(0, 0, 1));
  // u: 0 at x = 0 and x = 2, 1 at the seam x = 1; v = 1 at y = 0 (glTF's v runs down).
  const std::vector<glm::vec2> texcoords = {{0, 1}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {0, 0}};
  const std::vector<std::uint32_t> triangles = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
  const GeneratedTangents frames = GenerateTangents(positions, normals, texcoords, triangles);
  ASSERT_EQ(frames.sources, (std::vector<std::uint32_t>{1, 4}));
  ASSERT_EQ(frames.tangents.size(), 8u);
  ASSERT_EQ(frames.triangles.size(), triangles.size());
  for (std::size_t c = 0; c < triangles.size(); ++c) {
    const std::uint32_t vertex = frames.triangles[c];
    const std::uint32_t original = vertex < 6 ? vertex : frames.sources[vertex - 6];
    EXPECT_EQ(original, triangles[c]) << c;
    const bool mirroredFace = c >= 6;
    const glm::vec4& t = frames.tangents[vertex];
    EXPECT_NEAR(glm::distance(glm::vec3(t), glm::vec3(mirroredFace ? -1 : 1, 0, 0)), 0.0F, 1e-6F)
        << c;
    EXPECT_EQ(t.w, mirroredFace ? -1.0F : 1.0F) << c;
    // Either way the bitangent runs up the image, which is +y here.
    const glm::vec3 bitangent = glm::cross(normals[original], glm::vec3(t)) * t.w;
    EXPECT_NEAR(glm::distance(bitangent, glm::vec3(0, 1, 0)), 0.0F, 1e-6F) << c;
  }
}

// The frame must not depend on how a surface is cut into triangles: each face counts by its
// angle at the corner. Vertex 0 is shared by one wide face (90 degrees) whose u runs along +x
// and four thin ones (22.5 degrees each, 90 in all) whose u runs along +y: the tangent there is
// halfway between. Counting faces alike would lean it four to one towards +y.
TEST(GeneratedTangent, IsWeightedByTheCornerAngle) {
  std::vector<glm::vec3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  std::vector<glm::vec2> texcoords = {{0, 0}, {1, 0}, {0, -1}};  // u = x, v = -y
  std::vector<std::uint32_t> triangles = {0, 1, 2};
  const float kPi = 3.14159265F;
  for (int i = 0; i < 5; ++i) {
    const float angle = kPi / 2.0F + kPi / 8.0F * static_cast<float>(i);
    const glm::vec3 p(std::cos(angle), std::sin(angle), 0.0F);
    positions.push_back(p);
    texcoords.emplace_back(p.y, p.x);  // u = y, v = x: turned a quarter, not mirrored
  }
  for (std::uint32_t i = 0; i < 4; ++i) triangles.insert(triangles.end(), {0, 3 + i, 4 + i});
  const std::vector<glm::vec3> normals(positions.size(), glm::vec3(0, 0, 1));
  const GeneratedTangents frames = GenerateTangents(positions, normals, texcoords, triangles);
  EXPECT_TRUE(frames.sources.empty());
  const glm::vec4 t = frames.tangents[0];
  EXPECT_NEAR(t.x, std::sqrt(0.5F), 1e-4F);
  EXPECT_NEAR(t.y, std::sqrt(0.5F), 1e-4F);
  EXPECT_EQ(t.w, 1.0F);
}

TEST(GeneratedNormal, DegenerateTrianglesGiveAUnitNormal) {
  const std::vector<glm::vec3> positions = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  for (const glm::vec3& n : GenerateNormals(positions, {0, 1, 2})) {
    EXPECT_NEAR(glm::length(n), 1.0F, 1e-6F);
  }
}

TEST(GeneratedNormal, IsAreaWeighted) {
  // A large triangle facing +z and a small one facing +x share vertex 0.
  const std::vector<glm::vec3> positions = {
      {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0.1F, 0}, {0, 0, 0.1F}};
  const std::vector<glm::vec3> normals = GenerateNormals(positions, {0, 1, 2, 0, 3, 4});
  EXPECT_GT(normals[0].z, 0.99F);
  EXPECT_EQ(normals[3], glm::vec3(1, 0, 0));
}

TEST(Perpendicular, IsUnitAndPerpendicularForEveryAxis) {
  for (const glm::vec3& n : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, -1),
                             glm::normalize(glm::vec3(1, 1, 1))}) {
    const glm::vec3 p = AnyPerpendicular(n);
    EXPECT_NEAR(glm::length(p), 1.0F, 1e-6F);
    EXPECT_NEAR(glm::dot(p, n), 0.0F, 1e-6F);
  }
}

}  // namespace
}  // namespace game::detail
