// Extensions: extensionsRequired against the loader's table, extensionsUsed named once, and
// KHR_mesh_quantization's attribute types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

// The quad's positions rewritten as four normalised shorts each (x, y, z, padding): 0 or 32767.
void QuantizePositions(Quad& q) {
  // With z at 0.5 the product is 16383.5, which lround takes away from zero to 16384. It reads
  // back as 16384 / 32767, about 0.500015, so a reader has to compare with a tolerance.
  const float positions[4][3] = {{0, 0, 0.5F}, {1, 0, 0.5F}, {1, 1, 0.5F}, {0, 1, 0.5F}};
  for (std::size_t v = 0; v < 4; ++v) {
    for (std::size_t k = 0; k < 4; ++k) {
      const auto value =
          static_cast<std::int16_t>(k < 3 ? std::lround(positions[v][k] * 32767) : 0);
      // A vertex takes eight bytes and a component two, so the y of vertex 1 goes to kPositions +
      // 8 + 2.
      Poke(q, Quad::kPositions + std::size_t{8} * v + std::size_t{2} * k, value);
    }
  }
  // Three shorts fill only six bytes. Without the stride, vertex 1 would be read from byte 6,
  // which is the padding of vertex 0.
  q.json["bufferViews"][0]["byteStride"] = 8;
  q.json["accessors"][0]["componentType"] = 5122;
  q.json["accessors"][0]["normalized"] = true;
}

// QuantizedPositionsWithoutTheExtension names no extension at all, so the missing declaration is
// what gets refused: the same edit loads in QuantizedPositionsReadAsNormalisedShorts, where both
// lists name it. The three cases after it declare the extension and break one of its type rules
// instead.
const BrokenCase kExtensionCases[] = {
    {"RequiresAnUnsupportedExtension",
     [](Quad& q, const fs::path&) {
       q.json["extensionsUsed"] = {"EXT_mesh_gpu_instancing"};
       q.json["extensionsRequired"] = {"EXT_mesh_gpu_instancing"};
     },
     nullptr, Reason::kModelUnsupportedExtension},
    {"QuantizedPositionsWithoutTheExtension",
     [](Quad& q, const fs::path&) { QuantizePositions(q); }, nullptr, Reason::kModelBadAccessor},
    {"QuantizedNormalsUnsigned",  // the extension allows only signed normalised normals
     [](Quad& q, const fs::path&) {
       q.json["extensionsUsed"] = {"KHR_mesh_quantization"};
       q.json["accessors"][1]["componentType"] = 5121;
       q.json["accessors"][1]["normalized"] = true;
     },
     nullptr, Reason::kModelBadAccessor},
    {"QuantizedNormalsNotNormalised",
     [](Quad& q, const fs::path&) {
       q.json["extensionsUsed"] = {"KHR_mesh_quantization"};
       // Signed bytes are a permitted type for normals, so the absent normalized flag is the only
       // thing wrong here.
       q.json["accessors"][1]["componentType"] = 5120;
     },
     nullptr, Reason::kModelBadAccessor},
    {"QuantizedPositionsAsUnsignedInts",  // not in the extension's table
     [](Quad& q, const fs::path&) {
       q.json["extensionsUsed"] = {"KHR_mesh_quantization"};
       q.json["accessors"][0]["componentType"] = 5125;
     },
     nullptr, Reason::kModelBadAccessor},
};

INSTANTIATE_TEST_SUITE_P(Extensions, BrokenModelTest, testing::ValuesIn(kExtensionCases),
                         BrokenCaseName);

TEST(Extensions, ARequiredExtensionThatIsNotSupportedIsNamed) {
  TempFolder folder;
  Quad quad;
  // Both lists mix a supported name with an unsupported one, so the detail has to pick out the one
  // at fault and not just echo the list.
  quad.json["extensionsUsed"] = {"KHR_mesh_quantization", "EXT_mesh_gpu_instancing"};
  quad.json["extensionsRequired"] = {"KHR_mesh_quantization", "EXT_mesh_gpu_instancing"};
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail),
            Reason::kModelUnsupportedExtension);
  EXPECT_NE(detail.find("EXT_mesh_gpu_instancing"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("KHR_mesh_quantization"), std::string::npos) << detail;
}

TEST(Extensions, AnUnsupportedExtensionOnlyUsedIsNamedOnceAndIgnored) {
  TempFolder folder;
  Quad quad;
  // Sheen is listed twice and used by the material as well, so a line per entry or per use would
  // show up as a second hit in the log.
  quad.json["extensionsUsed"] = {"KHR_materials_sheen", "KHR_mesh_quantization",
                                 "KHR_materials_sheen", "KHR_materials_volume"};
  quad.json["materials"][0]["extensions"] = {
      {"KHR_materials_sheen", {{"sheenColorFactor", {1, 0, 0}}}}};
  ModelData model;
  std::string detail;
  const std::string path = quad.Write(folder.ModelFolder());
  ReadLog();  // start from an empty log
  // Lines left by an earlier load would upset the count of one per name below.
  std::remove("Log.txt");
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(model.primitives.size(), 1u);
  const std::string log = ReadLog();
  for (const char* name : {"KHR_materials_sheen", "KHR_materials_volume"}) {
    const std::size_t first = log.find(name);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from one past the first hit finds a second mention wherever it stands in the log.
    EXPECT_EQ(log.find(name, first + 1), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("KHR_mesh_quantization"), std::string::npos) << log;
}

TEST(Extensions, QuantizedPositionsReadAsNormalisedShorts) {
  TempFolder folder;
  Quad quad;
  QuantizePositions(quad);
  quad.json["extensionsUsed"] = {"KHR_mesh_quantization"};
  quad.json["extensionsRequired"] = {"KHR_mesh_quantization"};
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ExpectWellFormed(model);
  ExpectConsistentFrames(model);
  // The file stores z as 0.5 and the model is expected to hold -0.5: loading mirrors the z axis.
  const glm::vec3 expected[4] = {{0, 0, -0.5F}, {1, 0, -0.5F}, {1, 1, -0.5F}, {0, 1, -0.5F}};
  ASSERT_EQ(model.vertices.size(), 4u);
  for (int v = 0; v < 4; ++v) {
    // Rounding to shorts moves z by about 0.000015, well within this tolerance.
    EXPECT_NEAR(glm::distance(V3(model.vertices[v].position), expected[v]), 0.0F, 1e-4F) << v;
  }
}

}  // namespace
}  // namespace game::detail
