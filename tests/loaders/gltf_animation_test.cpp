// Animations, skins and morph targets: the samplers' interpolation against values worked out by
// hand, a two-bone skin posed against hand-computed joint matrices, morph weights, and the
// refusals of malformed animation data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "model_cases.h"
#include "model_pose.h"

namespace game::detail {
namespace {

using namespace testing_models;

const float kHalf = std::sqrt(0.5F);

struct SampleCase {
  const char* name;
  AnimationPath path;
  Interpolation interpolation;
  std::vector<float> times;
  std::vector<float> values;
  std::uint32_t width;
  float at;
  std::vector<float> expected;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class Sampling : public testing::TestWithParam<SampleCase> {};

TEST_P(Sampling, GivesTheHandWorkedValue) {
  const SampleCase& c = GetParam();
  AnimationSampler sampler;
  sampler.interpolation = c.interpolation;
  sampler.times = c.times;
  sampler.values = c.values;
  sampler.width = c.width;
  std::vector<float> out(c.width, -99.0F);
  SampleAnimation(sampler, c.path, c.at, out.data());
  for (std::size_t i = 0; i < c.width; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5F) << i;
}

constexpr AnimationPath kT = AnimationPath::kTranslation;
constexpr AnimationPath kR = AnimationPath::kRotation;
constexpr AnimationPath kS = AnimationPath::kScale;
constexpr AnimationPath kW = AnimationPath::kWeights;
constexpr Interpolation kLinear = Interpolation::kLinear;
constexpr Interpolation kStep = Interpolation::kStep;
constexpr Interpolation kCubic = Interpolation::kCubicSpline;

// Translation keys at 1 s and 3 s from the origin to (2, 4, 6).
const std::vector<float> kTimes13 = {1, 3};
const std::vector<float> kLine = {0, 0, 0, 2, 4, 6};
// Cubic: one key at 0 s (value 0, out-tangent 1 along x), one at 2 s (value 1, in-tangent 0):
// p(s) = h10 * dt * 1 + h01 * 1 with dt 2; at s = 0.5: 0.125 * 2 + 0.5 = 0.75.
const std::vector<float> kCubicX = {9, 9, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 9, 9, 9};
// Rotations (x, y, z, w): identity, and a quarter turn about z stored with its sign flipped.
const std::vector<float> kToFlippedQuarter = {0, 0, 0, 1, 0, 0, -kHalf, -kHalf};
// A key pair whose rotations are 180 degrees apart: identity to a half turn about y.
const std::vector<float> kToHalfTurn = {0, 0, 0, 1, 0, 1, 0, 0};
const float kSin22 = std::sin(0.3926991F), kCos22 = std::cos(0.3926991F);

const std::vector<float> kTimes01 = {0, 1};
const std::vector<float> kTimes012 = {0, 1, 2};
const std::vector<float> kScales = {1, 1, 1, 2, 2, 2, 3, 3, 3};
// Cubic, rotation: identity to a half turn about y with zero tangents; halfway is
// (0, 0.5, 0, 0.5) before normalising.
const std::vector<float> kCubicTurn = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
// Two targets' weights: linear from (0, 1) to (1, 0); cubic from 0 to 1 for the first and with
// out-tangent 2 for the second (h10 * dt * 2 = 0.25 at s = 0.5).
const std::vector<float> kWeights = {0, 1, 1, 0};
const std::vector<float> kCubicWeights = {0, 0, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0};

using V = std::vector<float>;
INSTANTIATE_TEST_SUITE_P(
    Animations, Sampling,
    testing::Values(
        SampleCase{"LinearBeforeTheFirstKey", kT, kLinear, kTimes13, kLine, 3, 0.5F, V{0, 0, 0}},
        SampleCase{"LinearAtTheFirstKey", kT, kLinear, kTimes13, kLine, 3, 1.0F, V{0, 0, 0}},
        SampleCase{"LinearBetweenKeys", kT, kLinear, kTimes13, kLine, 3, 1.5F, V{0.5F, 1, 1.5F}},
        SampleCase{"LinearAtTheLastKey", kT, kLinear, kTimes13, kLine, 3, 3.0F, V{2, 4, 6}},
        SampleCase{"LinearAfterTheLastKey", kT, kLinear, kTimes13, kLine, 3, 7.0F, V{2, 4, 6}},
        SampleCase{"StepHoldsTheEarlierKey", kS, kStep, kTimes012, kScales, 3, 1.99F, V{2, 2, 2}},
        SampleCase{"StepAtAKey", kS, kStep, kTimes012, kScales, 3, 1.0F, V{2, 2, 2}},
        SampleCase{"StepAfterTheLastKey", kS, kStep, kTimes012, kScales, 3, 5.0F, V{3, 3, 3}},
        SampleCase{"CubicBetweenKeys", kT, kCubic, {0, 2}, kCubicX, 3, 1.0F, V{0.75F, 0, 0}},
        SampleCase{"CubicAtAKeyIsItsValue", kT, kCubic, {0, 2}, kCubicX, 3, 0.0F, V{0, 0, 0}},
        SampleCase{"CubicBeforeTheFirstKey", kT, kCubic, {0, 2}, kCubicX, 3, -1.0F, V{0, 0, 0}},
        SampleCase{"CubicAfterTheLastKey", kT, kCubic, {0, 2}, kCubicX, 3, 3.0F, V{1, 0, 0}},
        // The flipped quarter turn is the same rotation: halfway is an eighth turn about +z,
        // not the long way round.
        SampleCase{"SlerpTakesTheShorterArc", kR, kLinear, kTimes01, kToFlippedQuarter, 4, 0.5F,
                   V{0, 0, kSin22, kCos22}},
        SampleCase{"SlerpOfAHalfTurnPair", kR, kLinear, kTimes01, kToHalfTurn, 4, 0.5F,
                   V{0, kHalf, 0, kHalf}},
        SampleCase{"SlerpAQuarterOfTheWay", kR, kLinear, kTimes01, kToHalfTurn, 4, 0.25F,
                   V{0, kSin22, 0, kCos22}},
        SampleCase{"StepRotation", kR, kStep, kTimes01, kToHalfTurn, 4, 0.5F, V{0, 0, 0, 1}},
        SampleCase{"CubicRotationIsNormalised", kR, kCubic, kTimes01, kCubicTurn, 4, 0.5F,
                   V{0, kHalf, 0, kHalf}},
        SampleCase{"LinearWeights", kW, kLinear, kTimes01, kWeights, 2, 0.25F, V{0.25F, 0.75F}},
        SampleCase{"StepWeights", kW, kStep, kTimes01, kWeights, 2, 0.75F, V{0, 1}},
        SampleCase{"CubicWeights", kW, kCubic, kTimes01, kCubicWeights, 2, 0.5F, V{0.5F, 0.25F}}),
    [](const testing::TestParamInfo<SampleCase>& param) { return std::string(param.param.name); });

// --- Files with animations, skins and morph targets ---

int AddBytes(Quad& q, const std::vector<std::uint8_t>& values, std::size_t count) {
  const std::size_t offset = q.bin.size();
  q.bin.insert(q.bin.end(), values.begin(), values.end());
  while (q.bin.size() % 4 != 0) q.bin.push_back(0);
  q.json["buffers"][0]["byteLength"] = q.bin.size();
  q.json["bufferViews"].push_back(
      {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size()}});
  q.json["accessors"].push_back({{"bufferView", q.json["bufferViews"].size() - 1},
                                 {"componentType", 5121},
                                 {"count", count},
                                 {"type", "VEC4"}});
  return static_cast<int>(q.json["accessors"].size()) - 1;
}

// An animation of node `node`'s translation from 0 to (1, 0, 0) over one second.
void AddAnimation(Quad& q, int node) {
  const int input = AddFloats(q, {0, 1}, "SCALAR", 2);
  const int output = AddFloats(q, {0, 0, 0, 1, 0, 0}, "VEC3", 2);
  q.json["animations"] = json::array(
      {{{"samplers", json::array({{{"input", input}, {"output", output}}})},
        {"channels",
         json::array({{{"sampler", 0}, {"target", {{"node", node}, {"path", "translation"}}}}})}}});
}

// The two-bone skin: joint 0 at the origin, joint 1 one up from it and turned a quarter about z.
// The quad's four vertices (0, 0), (1, 0), (1, 1), (0, 1) (z 0.5) follow joint 0, joint 1,
// half of each (the joint 1 half through JOINTS_1 / WEIGHTS_1), and joint 1. The mesh node is a
// child of joint 1 and has a transform of its own, which a skinned mesh ignores.
void AddSkin(Quad& q, bool inverseBindMatrices) {
  q.json["nodes"] = json::parse(R"([
      {"children": [1]},
      {"translation": [0, 1, 0], "rotation": [0, 0, 0.70710678, 0.70710678], "children": [2]},
      {"mesh": 0, "skin": 0, "translation": [100, 0, 0]}])");
  q.json["skins"] = json::array({{{"joints", {0, 1}}}});
  if (inverseBindMatrices) {
    // Joint 0's is the identity, joint 1's undoes its rest translation (0, 1, 0) only.
    q.json["skins"][0]["inverseBindMatrices"] =
        AddFloats(q, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,  //
                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                  "MAT4", 2);
  }
  auto& attributes = q.json["meshes"][0]["primitives"][0]["attributes"];
  attributes["JOINTS_0"] = AddBytes(q, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 4);
  attributes["WEIGHTS_0"] =
      AddFloats(q, {1, 0, 0, 0, 1, 0, 0, 0, 0.5F, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
  attributes["JOINTS_1"] = AddBytes(q, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 4);
  attributes["WEIGHTS_1"] =
      AddFloats(q, {0, 0, 0, 0, 0, 0, 0, 0, 0.5F, 0, 0, 0, 0, 0, 0, 0}, "VEC4", 4);
}

struct SkinCase {
  const char* name;
  bool inverseBindMatrices;
  glm::vec3 expected[4];  // each quad vertex posed, in glTF space
};
void PrintTo(const SkinCase& c, std::ostream* os) { *os << c.name; }

class TwoBoneSkin : public testing::TestWithParam<SkinCase> {};

// Joint 1's world matrix: T(0, 1, 0) * Rz(90), which takes (x, y, z) to (-y, x + 1, z). With the
// inverse bind T(0, -1, 0) first, a vertex (x, y, z) on joint 1 goes to (1 - y, x + 1, z);
// without, to (-y, x + 1, z).
INSTANTIATE_TEST_SUITE_P(
    Skins, TwoBoneSkin,
    testing::Values(SkinCase{"WithInverseBindMatrices",
                             true,
                             {{0, 0, 0.5F}, {1, 2, 0.5F}, {0.5F, 1.5F, 0.5F}, {0, 1, 0.5F}}},
                    SkinCase{"WithoutInverseBindMatrices",
                             false,
                             {{0, 0, 0.5F}, {0, 2, 0.5F}, {0, 1.5F, 0.5F}, {-1, 1, 0.5F}}}),
    [](const testing::TestParamInfo<SkinCase>& param) { return std::string(param.param.name); });

TEST_P(TwoBoneSkin, PosesEachVertexByItsJointsMatrices) {
  TempFolder folder;
  Quad quad;
  quad.UseSuppliedTangents();  // no vertices split off: vertex i is the quad's vertex i
  AddSkin(quad, GetParam().inverseBindMatrices);
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ExpectWellFormed(model);
  ASSERT_TRUE(model.rig.posable);
  ASSERT_EQ(model.vertices.size(), 4u);
  for (int v = 0; v < 4; ++v) {
    const glm::vec3 e = GetParam().expected[v];
    const glm::vec3 expected(e.x, e.y, -e.z);  // the library's frame: z negated
    EXPECT_NEAR(glm::distance(V3(model.vertices[v].position), expected), 0.0F, 1e-5F) << v;
  }
  // The normal (glTF +z, the library's -z) turns with the joints: on joint 1 it stays along z
  // (a turn about z), so every vertex keeps it.
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(model.vertices[v].normal[2], -1.0F, 1e-5F) << v;
  }
}

TEST(TwoBoneSkin, AnAnimatedJointMovesItsVertices) {
  TempFolder folder;
  Quad quad;
  quad.UseSuppliedTangents();
  AddSkin(quad, true);
  AddAnimation(quad, 0);  // joint 0 moves by (t, 0, 0), and joint 1 with it
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ASSERT_EQ(model.rig.animations.size(), 1u);
  EXPECT_EQ(model.rig.animations[0].length, 1.0F);
  PoseScratch scratch;
  PreparePose(model.rig, scratch);
  std::vector<Vertex> posed = model.vertices;
  PoseNodes(model.rig, 0, 0.5F, scratch);
  ASSERT_TRUE(WritePosedVertices(model.rig, scratch, posed.data()));
  for (int v = 0; v < 4; ++v) {
    EXPECT_NEAR(posed[v].position[0], model.vertices[v].position[0] + 0.5F, 1e-5F) << v;
    EXPECT_NEAR(posed[v].position[1], model.vertices[v].position[1], 1e-5F) << v;
  }
  // 1.5 s wraps to 0.5 s; the rest pose is -1.
  std::vector<Vertex> wrapped = model.vertices;
  PoseNodes(model.rig, 0, 1.5F, scratch);
  WritePosedVertices(model.rig, scratch, wrapped.data());
  EXPECT_NEAR(wrapped[1].position[0], posed[1].position[0], 1e-5F);
  PoseNodes(model.rig, -1, 0.5F, scratch);
  WritePosedVertices(model.rig, scratch, wrapped.data());
  EXPECT_NEAR(wrapped[1].position[0], model.vertices[1].position[0], 1e-6F);
}

// Morph weights: the mesh's default, overridden by the node's, then by the animation.
TEST(MorphTargets, WeightsComeFromTheMeshThenTheNodeThenTheAnimation) {
  TempFolder folder;
  Quad quad;
  quad.UseSuppliedTangents();
  // Target 0 lifts every vertex by 1 along y, target 1 by 10 along x.
  const int lift = AddFloats(quad, {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, "VEC3", 4);
  const int slide = AddFloats(quad, {10, 0, 0, 10, 0, 0, 10, 0, 0, 10, 0, 0}, "VEC3", 4);
  quad.json["meshes"][0]["primitives"][0]["targets"] = {{{"POSITION", lift}},
                                                        {{"POSITION", slide}}};
  quad.json["meshes"][0]["weights"] = {0.5, 0.0};
  {
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
    EXPECT_NEAR(model.vertices[0].position[0], 0.0F, 1e-6F);
    EXPECT_NEAR(model.vertices[0].position[1], 0.5F, 1e-6F);
  }
  quad.json["nodes"][0]["weights"] = {0.0, 0.25};
  const int input = AddFloats(quad, {0, 2}, "SCALAR", 2);
  const int output = AddFloats(quad, {0, 0, 1, 1}, "SCALAR", 4);
  quad.json["animations"] = json::array(
      {{{"samplers", json::array({{{"input", input}, {"output", output}}})},
        {"channels",
         json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}}})}}});
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  EXPECT_NEAR(model.vertices[0].position[0], 2.5F, 1e-6F);  // the node's weights at rest
  EXPECT_NEAR(model.vertices[0].position[1], 0.0F, 1e-6F);
  PoseScratch scratch;
  PreparePose(model.rig, scratch);
  PoseNodes(model.rig, 0, 1.0F, scratch);  // both weights 0.5
  std::vector<Vertex> posed = model.vertices;
  WritePosedVertices(model.rig, scratch, posed.data());
  EXPECT_NEAR(posed[0].position[0], 5.0F, 1e-5F);
  EXPECT_NEAR(posed[0].position[1], 0.5F, 1e-5F);
}

// --- Refusals ---

struct RefusalCase {
  const char* name;
  std::function<void(Quad&)> edit;
  Reason expected;
  const char* detail;  // a part of the failure's detail
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class AnimationRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(AnimationRefusal, IsRefusedNamingItsCause) {
  TempFolder folder;
  Quad quad;
  GetParam().edit(quad);
  ModelData model;
  std::string detail;
  EXPECT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), GetParam().expected) << detail;
  EXPECT_NE(detail.find(GetParam().detail), std::string::npos) << detail;
  EXPECT_TRUE(model.vertices.empty());
}

// An animation on node 0 whose sampler has these input times and output translations.
void Animate(Quad& q, const std::vector<float>& times, const std::vector<float>& values,
             const char* interpolation = "LINEAR") {
  const int input = AddFloats(q, times, "SCALAR", times.size());
  const int output = AddFloats(q, values, "VEC3", values.size() / 3);
  q.json["animations"] = json::array(
      {{{"samplers",
         json::array({{{"input", AddFloats(q, {0}, "SCALAR", 1)},
                       {"output", AddFloats(q, {0, 0, 0}, "VEC3", 1)}},
                      {{"input", input}, {"output", output}, {"interpolation", interpolation}}})},
        {"channels",
         json::array({{{"sampler", 1}, {"target", {{"node", 0}, {"path", "translation"}}}}})}}});
}

const float kNaN = std::nanf("");
const float kInf = HUGE_VALF;

INSTANTIATE_TEST_SUITE_P(
    Animations, AnimationRefusal,
    testing::Values(
        RefusalCase{"InputsNotIncreasing",
                    [](Quad& q) {
                      Animate(q, {0, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
                    },
                    Reason::kModelBadAnimation,
                    "animation 0 sampler 1: input times are not strictly increasing at key 2"},
        RefusalCase{"InputNotFinite",
                    [](Quad& q) {
                      Animate(q, {0, kNaN}, {0, 0, 0, 1, 1, 1});
                    },
                    Reason::kModelBadAnimation,
                    "animation 0 sampler 1: input time 1 is not finite"},
        RefusalCase{"OutputNotFinite",
                    [](Quad& q) {
                      Animate(q, {0, 1}, {0, 0, 0, kInf, 1, 1});
                    },
                    Reason::kModelBadAnimation,
                    "animation 0 sampler 1: output holds a value that is not finite"},
        RefusalCase{"OutputShorterThanItsCubicKeys",
                    [](Quad& q) {
                      Animate(q, {0, 1}, {0, 0, 0, 1, 1, 1}, "CUBICSPLINE");
                    },
                    Reason::kModelBadAnimation, "animation 0 sampler 1: output has 2 elements"},
        RefusalCase{"UnknownInterpolation",
                    [](Quad& q) {
                      Animate(q, {0, 1}, {0, 0, 0, 1, 1, 1}, "SMOOTH");
                    },
                    Reason::kModelBadAnimation, "animation 0 sampler 1: interpolation"},
        RefusalCase{"NewerMinVersion", [](Quad& q) { q.json["asset"]["minVersion"] = "2.1"; },
                    Reason::kModelNewerVersion, "asset.minVersion 2.1 is newer than glTF 2.0"},
        RefusalCase{"JointPastTheSkin",
                    [](Quad& q) {
                      AddSkin(q, true);
                      q.json["skins"][0]["joints"] = {0};
                      q.json["skins"][0].erase("inverseBindMatrices");
                    },
                    Reason::kModelBadAnimation, "vertex 1 names joint 1; skin 0 has 1"},
        RefusalCase{"WeightsNotFinite",
                    [](Quad& q) {
                      AddSkin(q, true);
                      q.json["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = AddFloats(
                          q, {1, 0, 0, 0, kNaN, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
                    },
                    Reason::kModelBadAccessor, "WEIGHTS_0 holds a weight that is not finite"},
        RefusalCase{
            "ModeNotGltfs", [](Quad& q) { q.json["meshes"][0]["primitives"][0]["mode"] = 7; },
            Reason::kModelBadAccessor, "mesh 0 primitive 0: mode 7 is not a glTF primitive mode"},
        RefusalCase{
            "NoPositionNamesTheAttribute",
            [](Quad& q) { q.json["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); },
            Reason::kModelNoGeometry, "mesh 0 primitive 0: no POSITION attribute"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace game::detail

namespace game::detail {
namespace {

using namespace testing_models;

// RiggedSimple's rest pose is its bind pose: skinned by its joints' rest transforms, each vertex
// lands where the mesh's own node puts it when the file is read with the skin taken away.
TEST(SampleSkins, TheRestPoseOfRiggedSimpleMatchesItsUnskinnedGeometry) {
  const fs::path source = kCorpus / "models/RiggedSimple/glTF";
  TempFolder folder;
  fs::copy(source, folder.ModelFolder(), fs::copy_options::recursive);
  const fs::path skinned = folder.ModelFolder() / "RiggedSimple.gltf";
  json file = json::parse(std::ifstream(skinned));
  for (json& node : file["nodes"]) node.erase("skin");
  file.erase("skins");
  file.erase("animations");
  const fs::path unskinned = folder.ModelFolder() / "Unskinned.gltf";
  WriteText(unskinned, file.dump());

  ModelData posed;
  ModelData baked;
  std::string detail;
  ASSERT_EQ(Load(skinned, posed, &detail), Reason::kNone) << detail;
  ASSERT_EQ(Load(unskinned, baked, &detail), Reason::kNone) << detail;
  ASSERT_TRUE(posed.rig.posable);
  ASSERT_FALSE(baked.rig.posable);
  ASSERT_EQ(posed.vertices.size(), baked.vertices.size());
  ASSERT_EQ(posed.indices, baked.indices);
  float largest = 0.0F;
  for (std::size_t v = 0; v < posed.vertices.size(); ++v) {
    const glm::vec3 p = V3(posed.vertices[v].position);
    const glm::vec3 b = V3(baked.vertices[v].position);
    largest = std::max(largest, glm::length(b));
    ASSERT_NEAR(glm::distance(p, b), 0.0F, 1e-4F) << "vertex " << v;
    ASSERT_NEAR(glm::dot(V3(posed.vertices[v].normal), V3(baked.vertices[v].normal)), 1.0F, 1e-3F)
        << "vertex " << v;
  }
  EXPECT_GT(largest, 1.0F) << "a model of some size, so the tolerance means something";
  // Its animation bends the upper bone: half-way through, the top vertices have moved.
  ASSERT_EQ(posed.rig.animations.size(), 1u);
  PoseScratch scratch;
  PreparePose(posed.rig, scratch);
  PoseNodes(posed.rig, 0, posed.rig.animations[0].length / 2, scratch);
  std::vector<Vertex> moving = posed.vertices;
  ASSERT_TRUE(WritePosedVertices(posed.rig, scratch, moving.data()));
  float moved = 0.0F;
  for (std::size_t v = 0; v < moving.size(); ++v) {
    moved = std::max(moved, glm::distance(V3(moving[v].position), V3(posed.vertices[v].position)));
  }
  EXPECT_GT(moved, 0.5F);
}

}  // namespace
}  // namespace game::detail
