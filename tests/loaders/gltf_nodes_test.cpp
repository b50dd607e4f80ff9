// Nodes and scenes: the hierarchy's faults, and node transforms baked into the vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/type_ptr.hpp>
#include <string>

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
       // Both parents are scene roots, so both reach node 2. There is no loop here; the shared
       // child alone must cause the refusal.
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
  // Also becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  json node;
  glm::vec3 firstVertex;  // where glTF's (0, 0, 0.5) lands in the library's world
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in TransformCase's
// namespace.
void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class QuadTransform : public testing::TestWithParam<TransformCase> {};

// Baked at load, and drawn under the node's posed world (an animation that moves nothing makes
// the quad posable): the quad is kept as it is and mirrored, and its draw takes the copy the
// node's handedness asks for, with no vertex posed on the CPU.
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
    EXPECT_TRUE(model.rig.drawn.empty());
    ASSERT_EQ(model.primitives.size(), 1u);
    const PrimitiveData& drawn = model.primitives[0];
    ASSERT_EQ(drawn.instance, posable ? 0 : -1);
    const MeshInstanceData instance = posable ? model.instances[0] : MeshInstanceData{};
    const std::uint32_t firstIndex =
        instance.mirrored ? drawn.mirroredFirstIndex : drawn.firstIndex;
    const glm::vec4 kept(V3(model.vertices[model.indices[firstIndex]].position), 1.0F);
    const glm::vec3 first(glm::make_mat4(instance.world) * kept);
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
  // Applying node 0's translation would have put this x at 5.
  EXPECT_EQ(model.vertices[0].position[0], 0.0F);  // not moved by node 0
  // The load succeeds, so the oddity is looked for in the log rather than in detail.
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

// A mesh on several nodes: one stretched and turned, two mirrored. Its vertices are kept once per
// handedness, and each node's draw (its transform over the kept copy) puts every vertex, normal,
// tangent, binormal and triangle where the baked copy of the same node has it; giving each node a
// mesh of its own makes the loader bake a copy per node, the reference here. A posable model
// (an animation that moves nothing) keeps both copies of each mesh and draws them so too.
TEST(QuadTransform, AMeshOnSeveralNodesIsKeptOnceAndDrawnWhereEachNodeHasIt) {
  const json nodes = json::parse(R"([
    {"mesh": 0, "translation": [2, 0, 0]},
    {"mesh": 0, "translation": [0, 3, 0], "rotation": [0, 0.258819, 0, 0.9659258],
     "scale": [2, 0.5, 1]},
    {"mesh": 0, "translation": [-3, 0, 0], "scale": [-1, 1, 1]},
    {"mesh": 0, "matrix": [1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, -2, 1, 1]}])");
  const auto load = [&](bool meshPerNode, bool posable, ModelData& model) {
    TempFolder folder;
    Quad quad;
    quad.UseSuppliedTangents();
    quad.json["nodes"] = nodes;
    quad.json["scenes"][0]["nodes"] = {0, 1, 2, 3};
    if (meshPerNode) {
      for (int n = 0; n < 4; ++n) {
        quad.json["meshes"][n] = quad.json["meshes"][0];
        quad.json["nodes"][n]["mesh"] = n;
      }
    }
    if (posable) AddStillAnimation(quad);
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
    ExpectWellFormed(model);
  };
  ModelData reference;
  load(true, false, reference);
  EXPECT_EQ(reference.vertices.size(), 16u);
  EXPECT_TRUE(reference.instances.empty());
  ASSERT_EQ(reference.primitives.size(), 4u);
  struct Case {
    const char* name;
    bool meshPerNode;
    bool posable;
    std::size_t meshes;  // each kept twice, as it is and mirrored
  };
  // A posable model keeps both copies of a mesh one node draws too, and draws it so.
  const Case cases[] = {{"still", false, false, 1},
                        {"posable", false, true, 1},
                        {"posable, mesh per node", true, true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool posable = c.posable;
    ModelData shared;
    load(c.meshPerNode, posable, shared);
    EXPECT_EQ(shared.vertices.size(), c.meshes * 8);
    EXPECT_EQ(shared.indices.size(), c.meshes * 12);
    EXPECT_TRUE(shared.rig.drawn.empty());
    EXPECT_EQ(shared.instances.size(), 4u);
    EXPECT_EQ(shared.rig.instanceNodes.size(), posable ? 4u : 0u);
    ExpectConsistentFrames(shared);
    ASSERT_EQ(shared.primitives.size(), 4u);
    for (std::size_t p = 0; p < 4; ++p) {
      SCOPED_TRACE("node " + std::to_string(p));
      const PrimitiveData& drawn = shared.primitives[p];
      const PrimitiveData& expected = reference.primitives[p];
      ASSERT_EQ(drawn.instance, static_cast<std::int32_t>(p));
      ASSERT_EQ(drawn.indexCount, expected.indexCount);
      const MeshInstanceData& instance = shared.instances[p];
      EXPECT_EQ(instance.mirrored, p >= 2);
      const std::uint32_t first = instance.mirrored ? drawn.mirroredFirstIndex : drawn.firstIndex;
      const glm::mat4 world = glm::make_mat4(instance.world);
      const glm::mat3 linear(world);
      // What the library's vertex stage does with the matrix: the cofactor carries normals.
      const glm::mat3 cofactor(glm::cross(linear[1], linear[2]), glm::cross(linear[2], linear[0]),
                               glm::cross(linear[0], linear[1]));
      for (std::uint32_t i = 0; i < drawn.indexCount; ++i) {
        const Vertex& v = shared.vertices[shared.indices[first + i]];
        const Vertex& r = reference.vertices[reference.indices[expected.firstIndex + i]];
        const glm::vec3 position(world * glm::vec4(V3(v.position), 1.0F));
        EXPECT_NEAR(glm::distance(position, V3(r.position)), 0.0F, 1e-5F) << "index " << i;
        EXPECT_GT(glm::dot(glm::normalize(cofactor * V3(v.normal)), V3(r.normal)), 0.99999F);
        EXPECT_GT(glm::dot(glm::normalize(linear * V3(v.tangent)), V3(r.tangent)), 0.99999F);
        EXPECT_GT(glm::dot(glm::normalize(linear * V3(v.binormal)), V3(r.binormal)), 0.99999F);
      }
    }
  }
}

// A mesh on one node only stays baked: its vertices already where the node puts them.
TEST(QuadTransform, AMeshOnOneNodeStaysBaked) {
  TempFolder folder;
  Quad quad;
  quad.json["nodes"] = json::array({{{"mesh", 0}, {"translation", {5, 0, 0}}}});
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  ASSERT_EQ(model.primitives.size(), 1u);
  EXPECT_EQ(model.primitives[0].instance, -1);
  EXPECT_TRUE(model.instances.empty());
  EXPECT_EQ(model.vertices[0].position[0], 5.0F);
}

}  // namespace
}  // namespace game::detail
