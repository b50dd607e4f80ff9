// A model's bounds as the drawing layer keeps them: computed from the loaded vertices, they must
// equal the box the file's own accessors declare (POSITION min and max), carried through the node
// transforms and into the library's left-handed frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model_loader.h"
#include "model_objects.h"

namespace game::detail {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kModels = fs::path(GAME_TEST_CORPUS_DIR) / "models";

struct Box {
  glm::dvec3 min{HUGE_VAL};
  glm::dvec3 max{-HUGE_VAL};
  void Add(const glm::dvec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
};

glm::dmat4 LocalTransform(const json& node) {
  if (node.contains("matrix")) {
    glm::dmat4 m(1.0);
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = node["matrix"][i].get<double>();
    return m;
  }
  glm::dmat4 t(1.0), r(1.0), s(1.0);
  if (node.contains("translation")) {
    const json& v = node["translation"];
    t[3] = glm::dvec4(v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), 1.0);
  }
  if (node.contains("rotation")) {
    const json& q = node["rotation"];  // glTF: x, y, z, w
    r = glm::dmat4(glm::mat3_cast(glm::dquat(q[3].get<double>(), q[0].get<double>(),
                                             q[1].get<double>(), q[2].get<double>())));
  }
  if (node.contains("scale")) {
    const json& v = node["scale"];
    s[0][0] = v[0].get<double>();
    s[1][1] = v[1].get<double>();
    s[2][2] = v[2].get<double>();
  }
  return t * r * s;
}

// Every mesh instance's declared POSITION box, its eight corners through the instance's world
// matrix. The corpus models chosen have node transforms that keep axes on axes (scales, quarter
// turns, translations), so this box is the exact bounds, not merely a bound.
void AddDeclared(const json& gltf, int nodeIndex, const glm::dmat4& parent, Box& box) {
  const json& node = gltf["nodes"][nodeIndex];
  const glm::dmat4 world = parent * LocalTransform(node);
  if (node.contains("mesh")) {
    for (const json& primitive : gltf["meshes"][node["mesh"].get<int>()]["primitives"]) {
      const json& accessor = gltf["accessors"][primitive["attributes"]["POSITION"].get<int>()];
      const json& lo = accessor["min"];
      const json& hi = accessor["max"];
      for (int corner = 0; corner < 8; ++corner) {
        const glm::dvec4 p((corner & 1 ? hi : lo)[0].get<double>(),
                           (corner & 2 ? hi : lo)[1].get<double>(),
                           (corner & 4 ? hi : lo)[2].get<double>(), 1.0);
        box.Add(glm::dvec3(world * p));
      }
    }
  }
  for (const json& child : node.value("children", json::array())) {
    AddDeclared(gltf, child.get<int>(), world, box);
  }
}

Box DeclaredBounds(const fs::path& file) {
  std::ifstream in(file);
  const json gltf = json::parse(in);
  const int scene = gltf.value("scene", 0);
  Box box;
  for (const json& root : gltf["scenes"][scene]["nodes"]) {
    AddDeclared(gltf, root.get<int>(), glm::dmat4(1.0), box);
  }
  // Into the library's frame: z negated, so the z limits swap.
  const double zMin = -box.max.z;
  box.max.z = -box.min.z;
  box.min.z = zMin;
  return box;
}

TEST(ModelBounds, CorpusModelsMatchTheirAccessorsThroughNodeTransforms) {
  struct Case {
    const char* file;
    const char* what;
  };
  const Case cases[] = {
      {"Box/glTF/Box.gltf", "a quarter turn about x as a node matrix"},
      {"Duck/glTF/Duck.gltf", "a parent scaled to 1/100, a camera node beside the mesh"},
      {"TextureTransformTest/glTF/TextureTransformTest.gltf",
       "twelve nodes, translated and scaled children of translated parents"},
      {"MultiUVTest/glTF/MultiUVTest.gltf", "a turned and moved camera node, which adds nothing"},
      {"TextureCoordinateTest/glTF/TextureCoordinateTest.gltf", "five meshes, no transforms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    ModelData model;
    const Status status = LoadModelData((kModels / c.file).string().c_str(), model);
    ASSERT_EQ(status.reason, Reason::kNone) << status.detail;
    const Box expected = DeclaredBounds(kModels / c.file);
    const ModelBounds bounds = ComputeBounds(model);
    // The loader works in double and stores floats; accessor limits are floats too.
    const double tolerance = 1e-5 * std::max(1.0, glm::length(expected.max - expected.min));
    EXPECT_NEAR(bounds.min.x, expected.min.x, tolerance);
    EXPECT_NEAR(bounds.min.y, expected.min.y, tolerance);
    EXPECT_NEAR(bounds.min.z, expected.min.z, tolerance);
    EXPECT_NEAR(bounds.max.x, expected.max.x, tolerance);
    EXPECT_NEAR(bounds.max.y, expected.max.y, tolerance);
    EXPECT_NEAR(bounds.max.z, expected.max.z, tolerance);
    // The sphere is centred on the box and holds every vertex, and no bigger than the box's
    // corners need.
    const glm::dvec3 centre = (expected.min + expected.max) * 0.5;
    EXPECT_NEAR(bounds.centre.x, centre.x, tolerance);
    EXPECT_NEAR(bounds.centre.y, centre.y, tolerance);
    EXPECT_NEAR(bounds.centre.z, centre.z, tolerance);
    EXPECT_LE(bounds.radius, glm::length(expected.max - expected.min) * 0.5 + tolerance);
    for (const Vertex& v : model.vertices) {
      const glm::dvec3 p(v.position[0], v.position[1], v.position[2]);
      ASSERT_LE(glm::length(p - glm::dvec3(bounds.centre.x, bounds.centre.y, bounds.centre.z)),
                bounds.radius);
    }
  }
}

// Only what the primitives index counts: a vertex no triangle uses is not part of the model.
TEST(ModelBounds, UnindexedVerticesAndEmptyModelsAddNothing) {
  ModelData model;
  auto vertex = [](float x, float y, float z) {
    Vertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    return v;
  };
  EXPECT_EQ(ComputeBounds(model).radius, 0.0F);
  model.vertices = {vertex(-1, 2, 3), vertex(4, -5, 6), vertex(0, 0, -7), vertex(100, 100, 100)};
  model.indices = {0, 1, 2};
  model.primitives = {PrimitiveData{0, 3, 0}};
  const ModelBounds bounds = ComputeBounds(model);
  EXPECT_EQ(bounds.min.x, -1.0F);
  EXPECT_EQ(bounds.min.y, -5.0F);
  EXPECT_EQ(bounds.min.z, -7.0F);
  EXPECT_EQ(bounds.max.x, 4.0F);
  EXPECT_EQ(bounds.max.y, 2.0F);
  EXPECT_EQ(bounds.max.z, 6.0F);
  EXPECT_EQ(bounds.centre.x, 1.5F);
  EXPECT_EQ(bounds.centre.y, -1.5F);
  EXPECT_EQ(bounds.centre.z, -0.5F);
  // Farthest from (1.5, -1.5, -0.5): (4, -5, 6) at sqrt(6.25 + 12.25 + 42.25); the unused
  // (100, 100, 100) would be far beyond.
  EXPECT_NEAR(bounds.radius, std::sqrt(60.75F), 1e-5F);
  EXPECT_GE(bounds.radius, std::sqrt(60.75F));
}

}  // namespace
}  // namespace game::detail
