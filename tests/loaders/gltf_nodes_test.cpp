// Nodes and scenes: the hierarchy's faults, and node transforms baked into the vertices.
#include <gtest/gtest.h>

#include <cmath>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

const BrokenCase kNodeCases[] = {
    {"NodeLoop",
     [](Quad& q, const fs::path&) {
       q.json["nodes"] = json::parse(R"([{"children": [1]}, {"children": [0], "mesh": 0}])");
     },
     nullptr, Reason::kModelBadNode},
    {"NodeWithTwoParents",
     [](Quad& q, const fs::path&) {
       q.json["nodes"] = json::parse(R"([{"children": [2]}, {"children": [2]}, {"mesh": 0}])");
       q.json["scenes"][0]["nodes"] = {0, 1};
     },
     nullptr, Reason::kModelBadNode},
    {"NodeChildMissing", [](Quad& q, const fs::path&) { q.json["nodes"][0]["children"] = {7}; },
     nullptr, Reason::kModelBadNode},
    {"NodeMeshMissing", [](Quad& q, const fs::path&) { q.json["nodes"][0]["mesh"] = 2; }, nullptr,
     Reason::kModelBadNode},
    {"NodeMatrixShort",
     [](Quad& q, const fs::path&) {
       q.json["nodes"][0]["matrix"] = {1, 0, 0, 1};
     },
     nullptr, Reason::kModelBadNode},
    {"NodeHierarchyTooDeep",
     [](Quad& q, const fs::path&) {
       json nodes = json::array();
       for (int i = 0; i < kMaxNodeDepth + 2; ++i) nodes.push_back({{"children", {i + 1}}});
       nodes.push_back({{"mesh", 0}});
       q.json["nodes"] = nodes;
     },
     nullptr, Reason::kModelBadNode},
    {"NodeOneLevelPastTheDepthCap",  // the mesh at depth kMaxNodeDepth + 1
     [](Quad& q, const fs::path&) {
       json nodes = json::array();
       for (int i = 0; i <= kMaxNodeDepth; ++i) nodes.push_back({{"children", {i + 1}}});
       nodes.push_back({{"mesh", 0}});
       q.json["nodes"] = nodes;
     },
     nullptr, Reason::kModelBadNode},
    {"LoopBelowARootThatIsAlsoAChild",  // the root's own subtree still must not loop
     [](Quad& q, const fs::path&) {
       q.json["nodes"] =
           json::parse(R"([{"children": [1]}, {"children": [2], "mesh": 0}, {"children": [1]}])");
       q.json["scenes"][0]["nodes"] = {0, 1};
     },
     nullptr, Reason::kModelBadNode},
    {"SceneMissing", [](Quad& q, const fs::path&) { q.json["scene"] = 3; }, nullptr,
     Reason::kModelBadNode},
};

INSTANTIATE_TEST_SUITE_P(Nodes, BrokenModelTest, testing::ValuesIn(kNodeCases), BrokenCaseName);

struct TransformCase {
  const char* name;
  json node;
  glm::vec3 firstVertex;  // where glTF's (0, 0, 0.5) lands in the library's world
};
void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class QuadTransform : public testing::TestWithParam<TransformCase> {};

// Baked at load, and posed by the poser (an animation that moves nothing makes the quad posable).
TEST_P(QuadTransform, AppliesTheNodeAndKeepsFacesAndFramesConsistent) {
  for (int run = 0; run < 4; ++run) {
    const bool supplied = (run & 1) != 0;
    const bool posable = (run & 2) != 0;
    SCOPED_TRACE(std::string(supplied ? "supplied tangents" : "generated tangents") +
                 (posable ? ", posed" : ", baked"));
    TempFolder folder;
    Quad quad;
    if (supplied) quad.UseSuppliedTangents();
    quad.json["nodes"] = json::array({{{"children", {1}}}, GetParam().node});
    quad.json["nodes"][1]["mesh"] = 0;
    if (posable) AddStillAnimation(quad);
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
    EXPECT_EQ(model.rig.posable, posable);
    ExpectWellFormed(model);
    const glm::vec3 first = V3(model.vertices[0].position);
    EXPECT_NEAR(glm::distance(first, GetParam().firstVertex), 0.0F, 1e-5F)
        << first.x << " " << first.y << " " << first.z;
    ExpectConsistentFrames(model);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, QuadTransform,
    testing::Values(
        TransformCase{"Translation", {{"translation", {1, 2, 3}}}, {1, 2, -3.5F}},
        // A quarter turn about glTF's y takes +z to +x.
        TransformCase{"QuarterTurnAboutY",
                      {{"rotation", {0, std::sqrt(0.5), 0, std::sqrt(0.5)}}},
                      {0.5F, 0, 0}},
        TransformCase{"NonUniformScale", {{"scale", {2, 3, 4}}}, {0, 0, -2}},
        // T * R * S: scaled along the node's own axes first ((0, 0, 2)), then turned onto +x,
        // then moved; S * R would give (1, 0, 0) before the move.
        TransformCase{"ScaledThenTurnedThenMoved",
                      {{"translation", {0, 1, 0}},
                       {"rotation", {0, std::sqrt(0.5), 0, std::sqrt(0.5)}},
                       {"scale", {2, 3, 4}}},
                      {2, 1, 0}},
        // Mirrored: glTF turns its winding around itself, so the loader must not reverse twice.
        TransformCase{"MirrorX", {{"scale", {-1, 1, 1}}}, {0, 0, -0.5F}},
        TransformCase{"MirrorZMatrix",
                      {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}},
                      {0, 0, 0.5F}}),
    [](const testing::TestParamInfo<TransformCase>& param) {
      return std::string(param.param.name);
    });

// glTF forbids a scene root that is another node's child; files that have one are drawn with the
// node once, as a root (its parent's transform not applied), and the log says so.
TEST(QuadTransform, ARootThatIsAlsoAChildIsDrawnOnceFromTheScenesRoot) {
  TempFolder folder;
  Quad quad;
  quad.json["nodes"] = json::parse(R"([{"children": [1], "translation": [5, 0, 0]}, {"mesh": 0}])");
  quad.json["scenes"][0]["nodes"] = {0, 1};
  ModelData model;
  std::string detail;
  const std::string path = quad.Write(folder.ModelFolder());
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  ASSERT_EQ(model.primitives.size(), 1u);
  ASSERT_EQ(model.vertices.size(), 4u);
  EXPECT_EQ(model.vertices[0].position[0], 0.0F);  // not moved by node 0
  const std::string log = ReadLog();
  EXPECT_NE(log.find(path + ": node 1 is a scene root and also a child of node 0; drawn once"),
            std::string::npos)
      << log;
}

// The other side of the cap: a chain whose mesh node sits exactly kMaxNodeDepth below its root
// loads, with every node's translation applied.
TEST(QuadTransform, AChainExactlyAtTheDepthCapLoads) {
  TempFolder folder;
  Quad quad;
  json nodes = json::array();
  for (int i = 0; i < kMaxNodeDepth; ++i) {
    nodes.push_back({{"children", {i + 1}}, {"translation", {1, 0, 0}}});
  }
  nodes.push_back({{"mesh", 0}});
  quad.json["nodes"] = nodes;
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(model.vertices[0].position[0], static_cast<float>(kMaxNodeDepth));
}

TEST(QuadTransform, AMeshOnTwoNodesIsDrawnTwice) {
  TempFolder folder;
  Quad quad;
  quad.json["nodes"] = json::array({{{"mesh", 0}}, {{"mesh", 0}, {"translation", {5, 0, 0}}}});
  quad.json["scenes"][0]["nodes"] = {0, 1};
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  ASSERT_EQ(model.vertices.size(), 8u);
  ASSERT_EQ(model.primitives.size(), 2u);
  EXPECT_EQ(model.primitives[1].firstIndex, 6u);
  EXPECT_EQ(model.indices[6], 4u);
  EXPECT_EQ(model.vertices[4].position[0], 5.0F);
}

}  // namespace
}  // namespace game::detail
