// Hostile models refused before they are decoded: past the memory budget, the vertex and
// primitive caps, or non-finite once the node transforms are applied. Each is a small file whose
// claims, not its bytes, are large.
#include "gltf_budget.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

// The quad's primitive drawn `count` times by one mesh.
void RepeatPrimitive(Quad& q, std::size_t count) {
  const json primitive = q.json["meshes"][0]["primitives"][0];
  q.json["meshes"][0]["primitives"] = json::array();
  for (std::size_t i = 0; i < count; ++i) q.json["meshes"][0]["primitives"].push_back(primitive);
}

// `count` textures over PNG headers each claiming the per-image pixel cap (4096 x 4096); with
// distinct files each is a decoded image of 64 MiB plus its mips, with one file a single image.
void ClaimImages(Quad& q, const fs::path& folder, int count, bool distinct) {
  q.json["images"] = json::array();
  q.json["textures"] = json::array();
  for (int i = 0; i < count; ++i) {
    const std::string name = "claim" + std::to_string(distinct ? i : 0) + ".png";
    WriteBytes(folder / name, PngHeaderClaiming(4096, 4096));
    if (distinct || i == 0) q.json["images"].push_back({{"uri", name}});
    q.json["textures"].push_back({{"source", distinct ? i : 0}});
  }
}

const BrokenCase kHostileCases[] = {
    {"PrimitivesPastAFramesDrawSlots",
     [](Quad& q, const fs::path&) { RepeatPrimitive(q, kMaxModelPrimitives + 1); }, nullptr,
     Reason::kModelTooLarge},
    // Primitives sharing one accessor of kMaxModelVertices zeros (no buffer view): a 1 kB file
    // that would need gigabytes if each were decoded before a cap applied.
    {"PrimitivesSharingAHugeAccessor",
     [](Quad& q, const fs::path&) {
       q.json["accessors"].push_back(
           {{"componentType", 5126}, {"count", kMaxModelVertices}, {"type", "VEC3"}});
       q.json["meshes"][0]["primitives"][0]["attributes"] = {{"POSITION", 5}};
       q.json["meshes"][0]["primitives"][0].erase("indices");
       RepeatPrimitive(q, 64);
     },
     nullptr, Reason::kModelTooLarge},
    {"AMeshOnManyNodesPastTheVertexCap",
     [](Quad& q, const fs::path&) {
       q.json["accessors"].push_back(
           {{"componentType", 5126}, {"count", kMaxModelVertices / 2 + 3}, {"type", "VEC3"}});
       q.json["meshes"][0]["primitives"][0]["attributes"] = {{"POSITION", 5}};
       q.json["meshes"][0]["primitives"][0].erase("indices");
       // Kept twice: once for the first node, once mirrored for the second.
       q.json["nodes"] = json::array({{{"mesh", 0}}, {{"mesh", 0}, {"scale", {-1, 1, 1}}}});
       q.json["scenes"][0]["nodes"] = {0, 1};
     },
     nullptr, Reason::kModelTooLarge},
    // Animation samplers sharing one accessor of zeros (no buffer view): each would read its
    // own copy of it.
    {"AnimationSamplersPastTheBudget",
     [](Quad& q, const fs::path&) {
       q.json["accessors"].push_back(
           {{"componentType", 5126}, {"count", kMaxModelIndices}, {"type", "VEC4"}});
       json samplers = json::array();
       for (int i = 0; i < 5; ++i) samplers.push_back({{"input", 5}, {"output", 5}});
       q.json["animations"] = json::array({{{"samplers", samplers}, {"channels", json::array()}}});
     },
     nullptr, Reason::kModelOverBudget},
    {"DistinctImagesPastTheBudget",
     [](Quad& q, const fs::path& f) {
       ClaimImages(q, f, static_cast<int>(kModelMemoryBudgetBytes / (85u << 20)) + 1, true);
     },
     nullptr, Reason::kModelOverBudget},
    {"CompressedViewPastTheBudget",
     [](Quad& q, const fs::path&) {
       q.json["extensionsUsed"] = {"EXT_meshopt_compression"};
       q.json["bufferViews"].push_back({{"buffer", 0},
                                        {"byteLength", kModelMemoryBudgetBytes + 1},
                                        {"extensions",
                                         {{"EXT_meshopt_compression",
                                           {{"buffer", 0},
                                            {"byteLength", 16},
                                            {"byteStride", 4},
                                            {"count", 4},
                                            {"mode", "ATTRIBUTES"}}}}}});
     },
     nullptr, Reason::kModelOverBudget},
    {"NodeScalesOverflowingTogether",  // each finite, their product not
     [](Quad& q, const fs::path&) {
       q.json["nodes"] = json::parse(
           R"([{"scale": [1e200, 1e200, 1e200], "children": [1]},
               {"scale": [1e200, 1e200, 1e200], "mesh": 0}])");
     },
     nullptr, Reason::kModelNotFinite},
    {"NodeScalePastTheFloatRange",  // finite in double, positions infinite as floats
     [](Quad& q, const fs::path&) {
       q.json["nodes"][0]["scale"] = {1e39, 1e39, 1e39};
     },
     nullptr, Reason::kModelNotFinite},
    {"NodeTranslationPastTheFloatRange",
     [](Quad& q, const fs::path&) {
       q.json["nodes"][0]["translation"] = {0, 1e300, 0};
     },
     nullptr, Reason::kModelNotFinite},
};

INSTANTIATE_TEST_SUITE_P(Hostile, BrokenModelTest, testing::ValuesIn(kHostileCases),
                         BrokenCaseName);

// The other side of each cap: exactly as many primitives as a frame has draw slots, and one image
// behind many textures, counted once.
TEST(ModelBudget, ModelsAtTheCapsLoad) {
  {
    TempFolder folder;
    Quad quad;
    RepeatPrimitive(quad, kMaxModelPrimitives);
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
    EXPECT_EQ(model.primitives.size(), kMaxModelPrimitives);
  }
  {
    TempFolder folder;
    Quad quad;
    ClaimImages(quad, folder.ModelFolder(), 16, false);
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  }
}

TEST(ModelBudget, TheRefusalNamesTheBudget) {
  TempFolder folder;
  Quad quad;
  ClaimImages(quad, folder.ModelFolder(), 8, true);
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kModelOverBudget);
  EXPECT_NE(detail.find("budget of " + std::to_string(kModelMemoryBudgetBytes >> 20) + " MiB"),
            std::string::npos)
      << detail;
}

}  // namespace
}  // namespace game::detail

namespace game::detail {
namespace {

// The cost is counted from the accessors' headers alone: a mesh drawn by several nodes keeps its
// finished vertices and indices once per handedness of those nodes (in a posable model, both
// handedness however many nodes draw it, but once per node that skins it) and its working copy
// once, and a strip or a fan of n indices is n - 2 triangles.
TEST(ModelCost, CountsEveryCopyKeptOnceAndStripsAndFansAsTriangles) {
  struct Mode {
    const char* name;
    int mode;
    std::uint64_t triangleIndices;  // of the 12 indices
  };
  const Mode modes[] = {{"triangles", TINYGLTF_MODE_TRIANGLES, 12},
                        {"strip", TINYGLTF_MODE_TRIANGLE_STRIP, 30},
                        {"fan", TINYGLTF_MODE_TRIANGLE_FAN, 30}};
  struct Nodes {
    const char* name;
    int mirrored;            // of the five nodes
    bool posable;            // the model has a skin
    bool skinned;            // every node skins the mesh
    std::uint64_t keptOnce;  // finished copies, one node drawing it
    std::uint64_t kept;      // and five
  };
  const Nodes cases[] = {{"five alike", 0, false, false, 1, 1},
                         {"two of them mirrored", 2, false, false, 1, 2},
                         {"posable", 2, true, false, 2, 2},
                         {"posable, skinned", 2, true, true, 1, 5}};
  const glm::dmat4 mirror = glm::scale(glm::dmat4(1.0), glm::dvec3(1.0, -1.0, 1.0));
  for (const Mode& m : modes) {
    for (const Nodes& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ", " + c.name);
      tinygltf::Model model;
      model.accessors.resize(2);
      model.accessors[0].count = 100;  // positions
      model.accessors[1].count = 12;   // indices
      tinygltf::Primitive primitive;
      primitive.attributes["POSITION"] = 0;
      primitive.indices = 1;
      primitive.mode = m.mode;
      model.meshes.resize(1);
      model.meshes[0].primitives.push_back(primitive);
      if (c.posable) model.skins.resize(1);
      if (c.skinned) {
        model.meshes[0].primitives[0].attributes["JOINTS_0"] = 0;
        model.nodes.resize(5);
        for (tinygltf::Node& node : model.nodes) node.skin = 0;
      }
      const auto cost = [&](int nodes) {
        std::vector<MeshInstance> instances;
        instances.reserve(static_cast<std::size_t>(nodes));
        for (int n = 0; n < nodes; ++n) {
          instances.push_back({0, n < c.mirrored ? mirror : glm::dmat4(1.0), n});
        }
        return CountModelCost(model, ImageBytes{}, instances);
      };
      const ModelCost once = cost(1);
      const ModelCost fiveTimes = cost(5);
      const std::uint64_t copyBytes =
          100 * sizeof(Vertex) + m.triangleIndices * sizeof(std::uint32_t);
      EXPECT_EQ(once.vertices, c.keptOnce * 100);
      EXPECT_EQ(once.indices, c.keptOnce * m.triangleIndices);
      EXPECT_EQ(fiveTimes.vertices, c.kept * 100);
      EXPECT_EQ(fiveTimes.indices, c.kept * m.triangleIndices);
      EXPECT_EQ(fiveTimes.primitives, 5u);
      // The further copies, a transform per node when they are shared, and nothing more: the
      // mesh is read (its working copy made) once. A posable model holds three more copies of its
      // vertices (the pose and a copy per frame slot).
      const std::uint64_t poseCopies = c.posable ? 300 * sizeof(Vertex) : 0;
      // A posable model counts a transform per node whatever it draws (the one node's included).
      const std::uint64_t transforms = (c.posable ? 4 : 5) * sizeof(MeshInstanceData);
      EXPECT_EQ(fiveTimes.bytes - once.bytes,
                (c.kept - c.keptOnce) * (copyBytes + poseCopies) + transforms);
    }
  }
}

}  // namespace
}  // namespace game::detail
