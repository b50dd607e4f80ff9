// Buffers, buffer views and accessors: every element inside its view and buffer, aligned, of
// the type its use needs.
#include <gtest/gtest.h>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

const BrokenCase kAccessorCases[] = {
    {"AccessorCountPastItsView",
     [](Quad& q, const fs::path&) { q.json["accessors"][0]["count"] = 5; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorOffsetPastItsView",
     [](Quad& q, const fs::path&) { q.json["accessors"][2]["byteOffset"] = 8; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorMisaligned",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][1]["byteOffset"] = 46; }, nullptr,
     Reason::kModelBadAccessor},
    // Sparse substitutions on the quad's positions: indices from the index view (uint16 0, 1,
    // 2, 0, 2, 3), values from the normals' view (four vec3).
    {"SparseIndicesNotIncreasing",  // 0, 1, 2, 0
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 4},
           {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
           {"values", {{"bufferView", 1}}}};
     },
     nullptr, Reason::kModelBadAccessor},
    {"SparseIndexPastTheCount",  // read as uint32: 0x00010000
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 1},
           {"indices", {{"bufferView", 3}, {"componentType", 5125}}},
           {"values", {{"bufferView", 1}}}};
     },
     nullptr, Reason::kModelBadAccessor},
    {"SparseCountAboveTheElementCount",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 5},
           {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
           {"values", {{"bufferView", 1}}}};
     },
     nullptr, Reason::kModelBadAccessor},
    {"SparseValuesPastTheirView",  // three vec3 from byte 24 of a 32-byte view
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 3},
           {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
           {"values", {{"bufferView", 2}, {"byteOffset", 24}}}};
     },
     nullptr, Reason::kModelBadAccessor},
    {"SparseIndicesSigned",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 1},
           {"indices", {{"bufferView", 3}, {"componentType", 5122}}},
           {"values", {{"bufferView", 1}}}};
     },
     nullptr, Reason::kModelBadAccessor},
    {"SparseValuesViewMissing",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 1},
           {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
           {"values", {{"bufferView", 9}}}};
     },
     nullptr, Reason::kModelBadBufferView},
    {"PositionsNotFloat",
     [](Quad& q, const fs::path&) { q.json["accessors"][0]["componentType"] = 5123; }, nullptr,
     Reason::kModelBadAccessor},
    {"PositionNotFinite",
     [](Quad& q, const fs::path&) { Poke(q, Quad::kPositions + 4, std::nanf("")); }, nullptr,
     Reason::kModelBadAccessor},
    {"IndicesAsFloats",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][3]["componentType"] = 5126;
       q.json["accessors"][3]["count"] = 3;
     },
     nullptr, Reason::kModelBadAccessor},
    {"BufferViewPastItsBuffer",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][2]["byteLength"] = 200; }, nullptr,
     Reason::kModelBadBufferView},
    {"BufferViewOfMissingBuffer",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][2]["buffer"] = 3; }, nullptr,
     Reason::kModelBadBufferView},
    {"StrideSmallerThanElement",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][0]["byteStride"] = 8; }, nullptr,
     Reason::kModelBadBufferView},
    {"BinMissing", nullptr, [](const fs::path& f) { fs::remove(f / "quad.bin"); },
     Reason::kModelBadBuffer},
    {"BinShort", nullptr, [](const fs::path& f) { fs::resize_file(f / "quad.bin", 100); },
     Reason::kModelBadBuffer},
    {"BinIsADirectory",
     [](Quad& q, const fs::path& f) {
       fs::create_directory(f / "folder.bin");
       q.json["buffers"][0]["uri"] = "folder.bin";
     },
     nullptr, Reason::kModelBadBuffer},
    {"BinOutsideTheFolder",
     [](Quad& q, const fs::path&) { q.json["buffers"][0]["uri"] = "../quad.bin"; }, nullptr,
     Reason::kPathRefused},
    {"BinAbsolute",
     [](Quad& q, const fs::path& f) { q.json["buffers"][0]["uri"] = (f / "quad.bin").string(); },
     nullptr, Reason::kPathRefused},
};

// Sparse accessors (core glTF 2.0): substitutions over the base view, or over zeros when the
// accessor has no view. The quad's positions are (0 0 .5) (1 0 .5) (1 1 .5) (0 1 .5); the
// substitutes come from the texture coordinates' view read as vec3: (0 1 1) (1 1 0) ...
struct SparseCase {
  const char* name;
  bool baseView;
  glm::vec3 expected[4];  // in glTF's space (the loader negates z)
};

// The case's name, so that the test's name (and its CTest's) holds no bytes of the case.
void PrintTo(const SparseCase& sparse, std::ostream* out) { *out << sparse.name; }

class SparseAccessor : public testing::TestWithParam<SparseCase> {};

TEST_P(SparseAccessor, SubstitutesTheListedElements) {
  TempFolder folder;
  Quad quad;
  // Elements 1 and 3 replaced by the first two vec3 of the texcoord view: (0, 1, 1), (1, 1, 0).
  if (!GetParam().baseView) quad.json["accessors"][0].erase("bufferView");
  quad.json["accessors"][0]["sparse"] = {
      {"count", 2},
      {"indices", {{"bufferView", 3}, {"byteOffset", 2}, {"componentType", 5123}}},
      {"values", {{"bufferView", 2}}}};
  // Indices from byte 2 of the index view: 1, 2. Make them 1 and 3.
  Poke<std::uint16_t>(quad, Quad::kIndices + 4, 3);
  Poke<std::uint16_t>(quad, Quad::kIndices + 10, 1);  // keep every triangle's indices in range
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  // Tangent generation may add copies of vertices where uvs mirror; the file's own come first.
  ASSERT_GE(model.vertices.size(), 4u);
  for (std::size_t v = 0; v < 4; ++v) {
    const glm::vec3 position = V3(model.vertices[v].position);
    const glm::vec3 wanted = GetParam().expected[v] * glm::vec3(1, 1, -1);
    EXPECT_NEAR(glm::distance(position, wanted), 0.0F, 1e-6F) << "vertex " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Accessors, SparseAccessor,
    testing::Values(
        SparseCase{"OverItsBaseView", true, {{0, 0, .5F}, {0, 1, 1}, {1, 1, .5F}, {1, 1, 0}}},
        SparseCase{"OverZeros", false, {{0, 0, 0}, {0, 1, 1}, {0, 0, 0}, {1, 1, 0}}}),
    [](const testing::TestParamInfo<SparseCase>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(Accessors, BrokenModelTest, testing::ValuesIn(kAccessorCases),
                         BrokenCaseName);

}  // namespace
}  // namespace game::detail
