// Meshes and primitives: triangles and lines from every mode, index ranges, attribute counts,
// and the handedness change from glTF into the library's world.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

const BrokenCase kMeshCases[] = {
    {"NormalCountDiffers", [](Quad& q, const fs::path&) { q.json["accessors"][1]["count"] = 3; },
     nullptr, Reason::kModelBadAccessor},
    {"IndexCountNotTriangles",
     [](Quad& q, const fs::path&) { q.json["accessors"][3]["count"] = 5; }, nullptr,
     Reason::kModelBadAccessor},
    {"IndexPastVertexCount",
     [](Quad& q, const fs::path&) { Poke(q, Quad::kIndices + 10, std::uint16_t{4}); }, nullptr,
     Reason::kModelBadIndex},
    {"IndexFarPastVertexCount",
     [](Quad& q, const fs::path&) { Poke(q, Quad::kIndices, std::uint16_t{65535}); }, nullptr,
     Reason::kModelBadIndex},
    {"PointIndexPastVertexCount",  // points are index-checked as triangles are (LineModes below)
     [](Quad& q, const fs::path&) {
       q.json["meshes"][0]["primitives"][0]["mode"] = 0;
       Poke(q, Quad::kIndices + 10, std::uint16_t{4});
     },
     nullptr, Reason::kModelBadIndex},
    {"TooManyVertices",
     [](Quad& q, const fs::path&) {
       // An accessor without a buffer view is all zeros, so its count costs the file nothing.
       q.json["accessors"][0] = {
           {"componentType", 5126}, {"count", kMaxModelVertices + 1}, {"type", "VEC3"}};
       q.json["meshes"][0]["primitives"][0]["attributes"] = {{"POSITION", 0}};
       q.json["meshes"][0]["primitives"][0].erase("indices");
     },
     nullptr, Reason::kModelTooLarge},
};

INSTANTIATE_TEST_SUITE_P(Meshes, BrokenModelTest, testing::ValuesIn(kMeshCases), BrokenCaseName);

// Handedness: glTF's right-handed coordinates become the library's left-handed world.

class QuadHandedness : public testing::TestWithParam<bool> {};

TEST_P(QuadHandedness, NegatesZReversesWindingAndKeepsTheTextureFrame) {
  TempFolder folder;
  Quad quad;
  if (GetParam()) quad.UseSuppliedTangents();
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ASSERT_EQ(model.vertices.size(), 4u);
  const float glTFPositions[4][3] = {{0, 0, 0.5F}, {1, 0, 0.5F}, {1, 1, 0.5F}, {0, 1, 0.5F}};
  for (std::size_t v = 0; v < 4; ++v) {
    EXPECT_EQ(V3(model.vertices[v].position),
              glm::vec3(glTFPositions[v][0], glTFPositions[v][1], -glTFPositions[v][2]));
    EXPECT_EQ(V3(model.vertices[v].normal), glm::vec3(0, 0, -1));
    EXPECT_NEAR(glm::distance(V3(model.vertices[v].tangent), glm::vec3(1, 0, 0)), 0.0F, 1e-6F);
    // +v of the texture runs down the quad (v = 1 at y = 0); the binormal runs up it.
    EXPECT_NEAR(glm::distance(V3(model.vertices[v].binormal), glm::vec3(0, 1, 0)), 0.0F, 1e-6F);
  }
  EXPECT_EQ(model.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
  ExpectConsistentFrames(model);
}

INSTANTIATE_TEST_SUITE_P(Tangents, QuadHandedness, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Supplied" : "Generated";
                         });

TEST(QuadTransform, StripsAndFansBecomeTrianglesFacingTheSameWay) {
  for (int mode : {5, 6}) {
    TempFolder folder;
    Quad quad;
    // As a strip the quad is 0 1 3 2; as a fan it is 0 1 2 3.
    const std::vector<std::uint16_t> order =
        mode == 5 ? std::vector<std::uint16_t>{0, 1, 3, 2} : std::vector<std::uint16_t>{0, 1, 2, 3};
    std::memcpy(quad.bin.data() + Quad::kIndices, order.data(), 8);
    quad.json["accessors"][3]["count"] = 4;
    quad.json["meshes"][0]["primitives"][0]["mode"] = mode;
    ModelData model;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone) << mode;
    EXPECT_EQ(model.indices.size(), 6u);
    ExpectConsistentFrames(model);
  }
}

}  // namespace
}  // namespace game::detail

namespace game::detail {
namespace {

using namespace testing_models;

// The mirror test's file supplies tangents, half of its columns with mirrored uvs (w = -1).
// Read again with the tangents hidden, the generated frames must match the supplied ones, vertex
// by vertex (a split vertex matches the supplied vertex of its side), after the conversion.
TEST(GeneratedTangents, MatchTheMirrorTestsSuppliedOnes) {
  const fs::path file =
      kCorpus / "models/NormalTangentMirrorTest/glTF/NormalTangentMirrorTest.gltf";
  ModelData supplied;
  std::string detail;
  ASSERT_EQ(Load(file, supplied, &detail), Reason::kNone) << detail;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; (at = text.find("\"TANGENT\"", at)) != std::string::npos;) {
    text.replace(at, 9, "\"_HIDDEN\"");
  }
  ModelData generated;
  const Status status = LoadModelDataFromMemory(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size(), file.parent_path().c_str(), generated);
  ASSERT_EQ(status.reason, Reason::kNone) << status.detail;
  ExpectWellFormed(generated);
  ASSERT_GE(generated.vertices.size(), supplied.vertices.size());
  // Corners of generated triangles against the supplied triangles in the same order: splitting
  // adds vertices but keeps every triangle where it was.
  ASSERT_EQ(generated.indices.size(), supplied.indices.size());
  std::size_t corners = 0, tangentsApart = 0, binormalsOpposed = 0;
  for (std::size_t i = 0; i < generated.indices.size(); ++i) {
    const Vertex& g = generated.vertices[generated.indices[i]];
    const Vertex& s = supplied.vertices[supplied.indices[i]];
    ASSERT_EQ(V3(g.position), V3(s.position)) << i;
    ++corners;
    if (glm::dot(V3(g.tangent), V3(s.tangent)) < 0.99F) ++tangentsApart;
    if (glm::dot(V3(g.binormal), V3(s.binormal)) < 0.0F) ++binormalsOpposed;
  }
  // Every handedness agrees, and every direction to within about 8 degrees.
  EXPECT_EQ(binormalsOpposed, 0u) << "of " << corners;
  EXPECT_EQ(tangentsApart, 0u) << "of " << corners;
}

}  // namespace
}  // namespace game::detail

namespace game::detail {
namespace {

using namespace testing_models;

// The quad's six indices (0, 1, 2, 0, 2, 3) read in each line mode, as index pairs, and as POINTS,
// one a point; the vertices keep their positions and normals (the quad's, glTF +z, the
// library's -z). A posable model keeps its mirrored copy after it, its indices the same pairs.
TEST(LineModes, AreReadAsIndexPairsAndPointsAsSingleIndices) {
  struct Case {
    int mode;
    std::vector<std::uint32_t> pairs;
  };
  const Case cases[] = {
      {1, {0, 1, 2, 0, 2, 3}},                    // LINES
      {2, {0, 1, 1, 2, 2, 0, 0, 2, 2, 3, 3, 0}},  // LINE_LOOP: back to the first
      {3, {0, 1, 1, 2, 2, 0, 0, 2, 2, 3}},        // LINE_STRIP
      {0, {0, 1, 2, 0, 2, 3}},                    // POINTS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    for (const bool posable : {false, true}) {
      TempFolder folder;
      Quad quad;
      quad.json["meshes"][0]["primitives"][0]["mode"] = c.mode;
      if (posable) AddStillAnimation(quad);
      ModelData model;
      std::string detail;
      ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
      ExpectWellFormed(model);
      ASSERT_EQ(model.primitives.size(), 1u);
      EXPECT_EQ(model.primitives[0].lines, c.mode != 0);
      EXPECT_EQ(model.primitives[0].points, c.mode == 0);
      std::vector<std::uint32_t> pairs = c.pairs;
      if (posable) {
        for (const std::uint32_t index : c.pairs) pairs.push_back(index + 4);
        EXPECT_EQ(model.primitives[0].mirroredFirstIndex, c.pairs.size());
      }
      EXPECT_EQ(model.indices, pairs) << "not reversed, whatever the mirroring";
      ASSERT_EQ(model.vertices.size(), posable ? 8u : 4u);
      EXPECT_EQ(V3(model.vertices[2].position), glm::vec3(1, 1, -0.5F));
      EXPECT_NEAR(model.vertices[2].normal[2], -1.0F, 1e-6F);
    }
  }
  // Lines and points without normals have no surface to light: they draw with an unlit copy of
  // their material, made once however many primitives use it; with normals, with the material.
  for (const int mode : {3, 0})
    for (const bool normals : {true, false}) {
      SCOPED_TRACE(std::string(mode == 0 ? "points " : "lines ") +
                   (normals ? "with normals" : "without normals"));
      TempFolder folder;
      Quad quad;
      json triangles = quad.json["meshes"][0]["primitives"][0];
      json lines = triangles;
      lines["mode"] = mode;
      if (!normals) lines["attributes"].erase("NORMAL");
      quad.json["meshes"][0]["primitives"] = {triangles, lines, lines};
      ModelData model;
      std::string detail;
      ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
      ASSERT_EQ(model.primitives.size(), 3u);
      const MaterialData& faces = model.materials[model.primitives[0].material];
      const MaterialData& line = model.materials[model.primitives[1].material];
      EXPECT_FALSE(faces.unlit);
      EXPECT_EQ(line.unlit, !normals);
      EXPECT_EQ(model.materials.size(), normals ? 1u : 2u);
      EXPECT_EQ(line.baseColor[2], faces.baseColor[2]);
      EXPECT_EQ(model.primitives[2].material, model.primitives[1].material);
    }
}

}  // namespace
}  // namespace game::detail
