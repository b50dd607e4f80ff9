#include "tangents.h"

#include <gtest/gtest.h>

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
      GenerateTangents(positions, normals, GetParam().texcoords, {0, 1, 2});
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

// Texture directions chosen by hand: u along +y, v along -x. The tangent must follow +u and
// cross(n, t) * w must follow +v.
TEST(GeneratedTangent, FollowsUAndItsHandednessFollowsV) {
  const std::vector<glm::vec3> positions = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  const std::vector<glm::vec3> normals(3, glm::vec3(0, 0, 1));
  for (float vSign : {1.0F, -1.0F}) {
    const std::vector<glm::vec2> texcoords = {{0, 0}, {1, 0}, {0, vSign}};
    const std::vector<glm::vec4> tangents =
        GenerateTangents(positions, normals, texcoords, {0, 1, 2});
    for (const glm::vec4& t : tangents) {
      EXPECT_NEAR(glm::distance(glm::vec3(t), glm::vec3(0, 1, 0)), 0.0F, 1e-6F);
      const glm::vec3 binormal = glm::cross(glm::vec3(0, 0, 1), glm::vec3(t)) * t.w;
      EXPECT_NEAR(glm::distance(binormal, glm::vec3(-vSign, 0, 0)), 0.0F, 1e-6F) << vSign;
    }
  }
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
