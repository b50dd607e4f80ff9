// Compressed and sparse sample models read like their plain originals: the Duck four ways (plain,
// Draco, quantized, meshopt), the Box plain and Draco, SimpleSparseAccessor's substitutions; and
// broken edits of the compressed files refused with a line that names the extension.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <fstream>
#include <iterator>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

// The check is EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failed load the test goes on with whatever the model holds, so callers assert sizes before they
// index into it.
ModelData LoadOrFail(const fs::path& path) {
  ModelData model;
  std::string detail;
  EXPECT_EQ(Load(path, model, &detail), Reason::kNone) << path << ": " << detail;
  return model;
}

// Every vertex of either model has a vertex of the other at its position (within
// positionTolerance) with a normal within normalTolerance (and, when compareUv, its texture
// coordinates within uvTolerance), and both hold the same number of triangles: the same surface,
// in whatever order the encoder left it (and whatever copies tangent generation added).
int Unmatched(const ModelData& from, const ModelData& to, float positionTolerance,
              float normalTolerance, bool compareUv, float uvTolerance) {
  // Compares each vertex with the other model's vertices until one fits, so the cost grows with
  // the product of the two counts. Position, normal and uv must all fit on the same candidate, and
  // one candidate may serve several vertices. The result covers one direction only.
  int unmatched = 0;
  for (const Vertex& v : from.vertices) {
    bool matched = false;
    for (const Vertex& p : to.vertices) {
      if (glm::distance(V3(v.position), V3(p.position)) > positionTolerance) continue;
      if (glm::distance(V3(v.normal), V3(p.normal)) > normalTolerance) continue;
      if (compareUv && glm::distance(V2(v.texcoord), V2(p.texcoord)) > uvTolerance) continue;
      matched = true;
      break;
    }
    if (!matched) ++unmatched;
  }
  return unmatched;
}

void ExpectSameSurface(const ModelData& plain, const ModelData& variant, float positionTolerance,
                       float normalTolerance, bool compareUv, float uvTolerance) {
  // ASSERT leaves this helper only; the calling test carries on after it.
  ASSERT_EQ(variant.indices.size(), plain.indices.size());
  // Both directions are needed: a variant that had lost some vertices would still find a match for
  // each one it kept, and only the second call would notice.
  EXPECT_EQ(Unmatched(variant, plain, positionTolerance, normalTolerance, compareUv, uvTolerance),
            0);
  EXPECT_EQ(Unmatched(plain, variant, positionTolerance, normalTolerance, compareUv, uvTolerance),
            0);
}

TEST(CompressedModels, TheFourDucksHoldTheSameSurface) {
  const fs::path duck = kCorpus / "models/Duck";
  const ModelData plain = LoadOrFail(duck / "glTF/Duck.gltf");
  // A lower bound, because tangent generation may add copies of vertices. The index count is
  // exact: 12636 / 3 = 4212 triangles.
  ASSERT_GE(plain.vertices.size(), 2399u);
  ASSERT_EQ(plain.indices.size(), 12636u);
  ExpectWellFormed(plain);
  // Draco keeps floats (11-bit positions, 10-bit uvs by default); gltfpack's quantized and meshopt
  // files store 14-bit positions, 8-bit normals and 12-bit uvs under a texture transform.
  const ModelData draco = LoadOrFail(duck / "glTF-Draco/Duck.gltf");
  ExpectWellFormed(draco);
  ExpectSameSurface(plain, draco, 2e-3F, 0.02F, true, 2e-3F);
  for (const char* file : {"glTF-Quantized/Duck.gltf", "glTF-Meshopt/Duck.glb"}) {
    SCOPED_TRACE(file);
    // Not const, because its texture coordinates are rewritten below before the comparison.
    ModelData variant = LoadOrFail(duck / file);
    ExpectWellFormed(variant);
    // Their integer uvs become the plain file's through the texture's transform.
    ASSERT_EQ(variant.materials.size(), 1u);
    // Used as two rows of three: m[0] to m[2] give the new u and m[3] to m[5] the new v, with m[2]
    // and m[5] as the offsets.
    const float* m = variant.materials[0].baseColorTexture.transform;
    for (Vertex& v : variant.vertices) {
      // Both old coordinates are read before either is written; otherwise the second row would
      // work from the already changed u.
      const float u = v.texcoord[0];
      const float w = v.texcoord[1];
      v.texcoord[0] = m[0] * u + m[1] * w + m[2];
      v.texcoord[1] = m[3] * u + m[4] * w + m[5];
    }
    // The normal tolerance is wider than for Draco because these normals have 8 bits: a step of
    // 1/127 is about 0.008 on each axis.
    ExpectSameSurface(plain, variant, 2e-3F, 0.03F, true, 2e-3F);
  }
}

TEST(CompressedModels, BoxAndItsDracoFileHoldTheSameSurface) {
  const ModelData plain = LoadOrFail(kCorpus / "models/Box/glTF/Box.gltf");
  const ModelData draco = LoadOrFail(kCorpus / "models/Box/glTF-Draco/Box.gltf");
  ExpectWellFormed(draco);
  // With compareUv false the last tolerance is not used.
  ExpectSameSurface(plain, draco, 1e-3F, 1e-3F, false, 0.0F);
}

// Its 14 vertices are a 6 x 1 strip; the sparse accessor raises vertices 8, 10 and 12 to heights
// 2, 3 and 4, the saw teeth of its screenshot.
TEST(CompressedModels, SimpleSparseAccessorRaisesItsTeeth) {
  const ModelData model =
      LoadOrFail(kCorpus / "models/SimpleSparseAccessor/glTF/SimpleSparseAccessor.gltf");
  ASSERT_EQ(model.vertices.size(), 14u);
  // x is the column and the row gives the base height, so vertex 10 has x = 10 % 7 = 3 and,
  // raised, is expected at (3, 3, 0). Exact equality holds because small whole numbers are exact
  // in float, and a z of 0 negated by the loader still equals 0.
  for (std::size_t v = 0; v < 14; ++v) {
    const float x = static_cast<float>(v % 7);
    float y = v < 7 ? 0.0F : 1.0F;
    if (v == 8) y = 2.0F;
    if (v == 10) y = 3.0F;
    if (v == 12) y = 4.0F;
    EXPECT_EQ(V3(model.vertices[v].position), glm::vec3(x, y, 0.0F)) << "vertex " << v;
  }
}

// A copy of the Box's Draco file, edited, in its own folder.
struct DracoBox {
  // The folder belongs to the object, so the box must outlive any load from the path Write
  // returns.
  TempFolder folder;
  json gltf;
  DracoBox() {
    const fs::path source = kCorpus / "models/Box/glTF-Draco";
    // The binary is copied unchanged; the edits touch only the JSON that describes it.
    fs::copy_file(source / "0.bin", folder.ModelFolder() / "0.bin");
    std::ifstream file(source / "Box.gltf");
    gltf = json::parse(file);
  }
  // Writes the JSON as it stands at the call, so edits must be made first.
  fs::path Write() const {
    WriteText(folder.ModelFolder() / "Box.gltf", gltf.dump());
    return folder.ModelFolder() / "Box.gltf";
  }
  // Returns a reference into gltf, so changes through it end up in the written file.
  json& Extension() {
    return gltf["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"];
  }
};

// Two primitives may read one Draco stream (glTF lets accessors and views be shared): both decode
// from it into the same accessors, and both are drawn.
TEST(CompressedModels, ADracoStreamSharedByTwoPrimitivesLoads) {
  DracoBox box;
  const ModelData single = LoadOrFail(box.Write());
  json& primitives = box.gltf["meshes"][0]["primitives"];
  primitives.push_back(primitives[0]);
  const ModelData shared = LoadOrFail(box.Write());
  ExpectWellFormed(shared);
  ASSERT_EQ(shared.primitives.size(), 2u);
  EXPECT_EQ(shared.indices.size(), 2 * single.indices.size());
}

// One edit of the Box's JSON and the reason the loader must give for refusing the result.
struct DracoEdit {
  const char* name;
  std::function<void(DracoBox&)> edit;
  Reason expected;
};
void PrintTo(const DracoEdit& c, std::ostream* os) { *os << c.name; }

class DracoEdits : public testing::TestWithParam<DracoEdit> {};

TEST_P(DracoEdits, AreRefusedNamingTheExtension) {
  DracoBox box;
  GetParam().edit(box);
  ModelData model;
  std::string detail;
  // The names are compared, not the enumerators, so that a failure prints readable text; the
  // std::string on one side makes it a comparison of characters.
  EXPECT_EQ(ReasonName(Load(box.Write(), model, &detail)),
            std::string(ReasonName(GetParam().expected)))
      << detail;
  // A refused load must leave no partly filled model behind.
  EXPECT_TRUE(model.vertices.empty());
  // The extension's name is required only in compression errors, so a row expecting another reason
  // could be added without it.
  if (GetParam().expected == Reason::kModelBadCompression) {
    EXPECT_NE(detail.find("KHR_draco_mesh_compression"), std::string::npos) << detail;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CompressedModels, DracoEdits,
    testing::Values(DracoEdit{"StreamTruncated",
                              [](DracoBox& b) { b.gltf["bufferViews"][0]["byteLength"] = 40; },
                              Reason::kModelBadCompression},
                    DracoEdit{"StreamIsNotDraco",
                              [](DracoBox& b) {
                                b.gltf["bufferViews"][0]["byteOffset"] = 16;
                                b.gltf["bufferViews"][0]["byteLength"] = 100;
                              },
                              Reason::kModelBadCompression},
                    DracoEdit{"AttributeIdNotInTheStream",
                              [](DracoBox& b) { b.Extension()["attributes"]["POSITION"] = 9; },
                              Reason::kModelBadCompression},
                    DracoEdit{"StreamOfMoreThanTwiceTheAccessorsCount",
                              [](DracoBox& b) { b.gltf["accessors"][1]["count"] = 11; },
                              Reason::kModelBadCompression},
                    DracoEdit{"IndexCountDisagrees",
                              [](DracoBox& b) { b.gltf["accessors"][0]["count"] = 33; },
                              Reason::kModelBadCompression},
                    DracoEdit{"ViewMissing", [](DracoBox& b) { b.Extension()["bufferView"] = 4; },
                              Reason::kModelBadCompression},
                    DracoEdit{"NoBufferView",
                              [](DracoBox& b) { b.Extension().erase("bufferView"); },
                              Reason::kModelBadCompression}),
    [](const testing::TestParamInfo<DracoEdit>& param) { return std::string(param.param.name); });

// A stream that decodes a few more points than its accessors say is read from the decoded data
// (all 24 of the Box's points), with one line saying so.
TEST(CompressedModels, ADracoPointCountThatDisagreesIsReadFromTheStream) {
  DracoBox box;
  box.gltf["accessors"][1]["count"] = 23;
  box.gltf["accessors"][2]["count"] = 23;
  ModelData model;
  std::string detail;
  const std::string path = box.Write();
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  const ModelData plain = LoadOrFail(kCorpus / "models/Box/glTF-Draco/Box.gltf");
  EXPECT_EQ(model.vertices.size(), plain.vertices.size());
  EXPECT_EQ(model.indices, plain.indices);
  const std::string log = ReadLog();
  const std::string line = path +
                           ": mesh 0 primitive 0 KHR_draco_mesh_compression: the Draco stream "
                           "decodes 24 points where its accessors say 23; the decoded data is read";
  const std::size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line for the primitive";
}

// The quad with its positions and indices compressed by libmeshoptimizer into buffer 1, and
// buffer 2 as their fallback: without a uri, or naming a file that does not exist.
struct MeshoptQuad {
  Quad quad;
  std::vector<std::uint8_t> compressed;
  // positionStride other than 12: the positions padded to that stride, in a view that states no
  // byteStride of its own (the decoded view takes the compressed stride).
  MeshoptQuad(bool fallbackUri, const char* positionFilter, std::size_t positionStride = 12) {
    std::vector<std::uint8_t> positions(positionStride * 4, 0);
    for (std::size_t v = 0; v < 4; ++v) {
      std::memcpy(positions.data() + v * positionStride,
                  quad.bin.data() + Quad::kPositions + v * 12, 12);
    }
    std::vector<std::uint8_t> encoded(meshopt_encodeVertexBufferBound(4, positionStride));
    encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), positions.data(), 4,
                                              positionStride));
    const std::uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<std::uint8_t> encodedIndices(meshopt_encodeIndexBufferBound(6, 4));
    encodedIndices.resize(
        meshopt_encodeIndexBuffer(encodedIndices.data(), encodedIndices.size(), indices, 6));
    compressed = encoded;
    while (compressed.size() % 4 != 0) compressed.push_back(0);
    const std::size_t indexOffset = compressed.size();
    compressed.insert(compressed.end(), encodedIndices.begin(), encodedIndices.end());
    json fallback = {{"byteLength", 2048},
                     {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}};
    if (fallbackUri) fallback["uri"] = "absent.bin";
    quad.json["buffers"].push_back({{"uri", "compressed.bin"}, {"byteLength", compressed.size()}});
    quad.json["buffers"].push_back(fallback);
    quad.json["extensionsUsed"] = {"EXT_meshopt_compression"};
    quad.json["extensionsRequired"] = {"EXT_meshopt_compression"};
    json positionsExtension = {{"buffer", 1},
                               {"byteLength", encoded.size()},
                               {"byteStride", positionStride},
                               {"count", 4},
                               {"mode", "ATTRIBUTES"}};
    if (positionFilter != nullptr) positionsExtension["filter"] = positionFilter;
    quad.json["bufferViews"][0] = {
        {"buffer", 2},
        {"byteLength", positions.size()},
        {"extensions", {{"EXT_meshopt_compression", positionsExtension}}}};
    if (positionStride == 12) quad.json["bufferViews"][0]["byteStride"] = 12;
    quad.json["bufferViews"].push_back({{"buffer", 2},
                                        {"byteOffset", 48},
                                        {"byteLength", 24},
                                        {"extensions",
                                         {{"EXT_meshopt_compression",
                                           {{"buffer", 1},
                                            {"byteOffset", indexOffset},
                                            {"byteLength", encodedIndices.size()},
                                            {"byteStride", 4},
                                            {"count", 6},
                                            {"mode", "TRIANGLES"}}}}}});
    quad.json["accessors"][3] = {
        {"bufferView", 5}, {"componentType", 5125}, {"count", 6}, {"type", "SCALAR"}};
  }
  fs::path Write(const fs::path& folder) const {
    WriteBytes(folder / "compressed.bin", compressed);
    return quad.Write(folder);
  }
};

// A load that succeeds both ways shows that the fallback's bytes are not needed. The same quad
// without compression is the reference.
TEST(CompressedModels, MeshoptViewsDecodeWhateverTheirFallback) {
  for (bool fallbackUri : {false, true}) {
    SCOPED_TRACE(fallbackUri ? "fallback names a missing file" : "fallback without a uri");
    TempFolder folder;
    const MeshoptQuad compressed(fallbackUri, nullptr);
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(compressed.Write(folder.ModelFolder()), model, &detail), Reason::kNone)
        << detail;
    ExpectWellFormed(model);
    Quad plain;
    TempFolder plainFolder;
    ModelData reference;
    ASSERT_EQ(Load(plain.Write(plainFolder.ModelFolder()), reference), Reason::kNone);
    ASSERT_EQ(model.vertices.size(), reference.vertices.size());
    // Exact equality is fair here because the vertex codec loses nothing and no filter was
    // applied.
    for (std::size_t v = 0; v < model.vertices.size(); ++v) {
      EXPECT_EQ(V3(model.vertices[v].position), V3(reference.vertices[v].position)) << v;
    }
    EXPECT_EQ(model.indices, reference.indices);
  }
}

// A decoded view keeps the compressed stride when the view states none, up to glTF's cap of 252.
TEST(CompressedModels, MeshoptViewsTakeTheCompressedStride) {
  for (std::size_t stride : {16u, 252u}) {
    SCOPED_TRACE(stride);
    TempFolder folder;
    const MeshoptQuad compressed(false, nullptr, stride);
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(compressed.Write(folder.ModelFolder()), model, &detail), Reason::kNone)
        << detail;
    ASSERT_GE(model.vertices.size(), 4u);
    const glm::vec3 corners[4] = {{0, 0, -.5F}, {1, 0, -.5F}, {1, 1, -.5F}, {0, 1, -.5F}};
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(V3(model.vertices[v].position), corners[v]) << v;
  }
  TempFolder folder;
  const MeshoptQuad compressed(false, nullptr, 256);  // meshopt's own cap, past glTF's
  ModelData model;
  std::string detail;
  EXPECT_EQ(Load(compressed.Write(folder.ModelFolder()), model, &detail),
            Reason::kModelBadBufferView);
  EXPECT_NE(detail.find("byte stride 256"), std::string::npos) << detail;
}

// A GLB whose positions (exponential filter), normals (octahedral filter), uvs and indices (both
// index modes) were compressed with libmeshoptimizer; its fallback buffer has no uri.
TEST(CompressedModels, MeshoptFiltersAndIndexModesDecode) {
  const ModelData model = LoadOrFail(kCorpus / "valid-edge/compressed/quad-meshopt-filters.glb");
  ExpectWellFormed(model);
  ASSERT_EQ(model.primitives.size(), 2u);  // the triangle and the index-sequence primitive
  ASSERT_EQ(model.vertices.size(), 8u);
  // The corners as loaded: the loader negates z, hence -0.5 here and -1 for the normals.
  const glm::vec3 corners[4] = {{0, 0, -0.5F}, {1, 0, -0.5F}, {1, 1, -0.5F}, {0, 1, -0.5F}};
  // The two primitives have four vertices each, at the same corners, so v % 4 picks the corner.
  // The tolerances allow for the rounding of the filters.
  for (std::size_t v = 0; v < 8; ++v) {
    EXPECT_NEAR(glm::distance(V3(model.vertices[v].position), corners[v % 4]), 0.0F, 1e-4F) << v;
    EXPECT_NEAR(glm::distance(V3(model.vertices[v].normal), glm::vec3(0, 0, -1)), 0.0F, 1e-3F) << v;
  }
  // Negating z mirrors the model, so two corners of each triangle are swapped to keep its front
  // face: 0, 1, 2 becomes 0, 2, 1 and 0, 2, 3 becomes 0, 3, 2.
  const std::vector<std::uint32_t> triangles = {0, 2, 1, 0, 3, 2};  // the winding reversed
  EXPECT_EQ(std::vector<std::uint32_t>(model.indices.begin(), model.indices.begin() + 6),
            triangles);
  EXPECT_EQ(V2(model.vertices[2].texcoord), glm::vec2(1, 0));
}

// It has no expected reason, because every edit must end in kModelBadCompression.
struct MeshoptEdit {
  const char* name;
  std::function<void(json&)> edit;  // of the quad's JSON after compression
};
void PrintTo(const MeshoptEdit& c, std::ostream* os) { *os << c.name; }

class MeshoptEdits : public testing::TestWithParam<MeshoptEdit> {};

TEST_P(MeshoptEdits, AreRefusedNamingTheExtension) {
  TempFolder folder;
  MeshoptQuad compressed(false, nullptr);
  // The edit comes after compression, so the streams stay intact and only their description is
  // wrong.
  GetParam().edit(compressed.quad.json);
  ModelData model;
  std::string detail;
  EXPECT_EQ(ReasonName(Load(compressed.Write(folder.ModelFolder()), model, &detail)),
            std::string(ReasonName(Reason::kModelBadCompression)))
      << detail;
  EXPECT_NE(detail.find("EXT_meshopt_compression"), std::string::npos) << detail;
  EXPECT_TRUE(model.vertices.empty());
}

// Indexing a json object that is not const creates a missing key, which is how the edits add
// byteOffset and filter, absent from the unedited JSON.
json& PositionsExtension(json& j) {
  return j["bufferViews"][0]["extensions"]["EXT_meshopt_compression"];
}

// Most rows change one number against a fixed size. A count of 5 needs 5 * 12 = 60 bytes where the
// view has 48, and the quaternion filter works on 8-byte elements, not 12.
INSTANTIATE_TEST_SUITE_P(
    CompressedModels, MeshoptEdits,
    testing::Values(
        MeshoptEdit{"StreamTruncated", [](json& j) { PositionsExtension(j)["byteLength"] = 6; }},
        MeshoptEdit{"SourcePastItsBuffer",
                    [](json& j) { PositionsExtension(j)["byteOffset"] = 4096; }},
        MeshoptEdit{"SourceBufferMissing", [](json& j) { PositionsExtension(j)["buffer"] = 7; }},
        MeshoptEdit{"ModeUnknown", [](json& j) { PositionsExtension(j)["mode"] = "POINTS"; }},
        MeshoptEdit{"StrideNotAMultipleOfFour",
                    [](json& j) { PositionsExtension(j)["byteStride"] = 6; }},
        MeshoptEdit{"CountPastTheView", [](json& j) { PositionsExtension(j)["count"] = 5; }},
        MeshoptEdit{"FilterUnknown",
                    [](json& j) { PositionsExtension(j)["filter"] = "SPHERICAL"; }},
        MeshoptEdit{"QuaternionFilterOnTwelveBytes",
                    [](json& j) { PositionsExtension(j)["filter"] = "QUATERNION"; }},
        MeshoptEdit{"TriangleCountNotAMultipleOfThree",
                    [](json& j) {
                      // Five indices take 20 bytes and still fit the view's 24, so it is the rule
                      // of whole triangles that this count breaks.
                      j["bufferViews"][5]["extensions"]["EXT_meshopt_compression"]["count"] = 5;
                    }},
        MeshoptEdit{"CountMissing", [](json& j) { PositionsExtension(j).erase("count"); }}),
    [](const testing::TestParamInfo<MeshoptEdit>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace game::detail
