#include "model_loader.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/glm.hpp>
#include <iterator>
#include <set>

#include "image_decode.h"
#include "log.h"
#include "model_fixture.h"
#include "shader_guard.h"

namespace game::detail {
namespace {

using namespace testing_models;
using nlohmann::json;

const fs::path kCorpus = GAME_TEST_CORPUS_DIR;

Reason Load(const fs::path& path, ModelData& model, std::string* detail = nullptr) {
  return LoadModelData(path.string().c_str(), model, detail);
}

std::string ReadLog() {
  LogFlushAndClose();
  std::ifstream file("Log.txt");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

glm::vec3 V3(const float* v) { return {v[0], v[1], v[2]}; }
glm::vec2 V2(const float* v) { return {v[0], v[1]}; }

// The loaded model must be self-consistent whatever the file held: indices in range, primitives
// covering whole triangles, a finite orthonormal frame at every vertex.
void ExpectWellFormed(const ModelData& model) {
  for (std::uint32_t index : model.indices) ASSERT_LT(index, model.vertices.size());
  for (const PrimitiveData& p : model.primitives) {
    EXPECT_EQ(p.indexCount % 3, 0u);
    EXPECT_LE(std::uint64_t{p.firstIndex} + p.indexCount, model.indices.size());
    EXPECT_LT(p.material, model.materials.size());
  }
  for (const MaterialData& m : model.materials) {
    EXPECT_LT(m.baseColorImage, static_cast<std::int32_t>(model.images.size()));
    EXPECT_LT(m.normalImage, static_cast<std::int32_t>(model.images.size()));
  }
  for (const ImageData& image : model.images) {
    EXPECT_EQ(image.rgba.size(), std::size_t{image.width} * image.height * 4);
  }
  for (const Vertex& v : model.vertices) {
    const glm::vec3 n = V3(v.normal), t = V3(v.tangent), b = V3(v.binormal);
    ASSERT_NEAR(glm::length(n), 1.0F, 1e-4F);
    ASSERT_NEAR(glm::length(t), 1.0F, 1e-4F);
    ASSERT_NEAR(glm::length(b), 1.0F, 1e-4F);
    ASSERT_NEAR(glm::dot(n, t), 0.0F, 1e-4F);
    ASSERT_NEAR(glm::dot(n, b), 0.0F, 1e-4F);
    ASSERT_TRUE(std::isfinite(v.position[0] + v.position[1] + v.position[2] + v.texcoord[0] +
                              v.texcoord[1]));
  }
}

// ---------------------------------------------------------------------------------------------
// Real files: the counts come from the files' own JSON, walked here independently of the loader.

json ReadGltfJson(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
  if (bytes.size() >= 20 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    return json::parse(bytes.begin() + 20, bytes.begin() + 20 + length);
  }
  return json::parse(bytes.begin(), bytes.end());
}

struct Counts {
  std::size_t vertices = 0;
  std::size_t indices = 0;
};

Counts CountTriangleGeometry(const json& gltf) {
  Counts counts;
  const auto addMesh = [&](std::size_t mesh) {
    for (const json& primitive : gltf["meshes"][mesh]["primitives"]) {
      if (primitive.value("mode", 4) != 4 || !primitive["attributes"].contains("POSITION"))
        continue;
      const std::size_t vertices =
          gltf["accessors"][primitive["attributes"]["POSITION"].get<int>()]["count"];
      counts.vertices += vertices;
      counts.indices +=
          primitive.contains("indices")
              ? gltf["accessors"][primitive["indices"].get<int>()]["count"].get<std::size_t>()
              : vertices;
    }
  };
  if (!gltf.contains("nodes")) {
    for (std::size_t m = 0; m < gltf.value("meshes", json::array()).size(); ++m) addMesh(m);
    return counts;
  }
  std::function<void(int)> visit = [&](int node) {
    const json& n = gltf["nodes"][node];
    if (n.contains("mesh")) addMesh(n["mesh"]);
    for (int child : n.value("children", std::vector<int>{})) visit(child);
  };
  for (int root : gltf["scenes"][gltf.value("scene", 0)]["nodes"]) visit(root);
  return counts;
}

class RealModelTest : public testing::TestWithParam<const char*> {};

TEST_P(RealModelTest, LoadsTheGeometryItHolds) {
  const fs::path path = kCorpus / GetParam();
  const Counts expected = CountTriangleGeometry(ReadGltfJson(path));
  ModelData model;
  std::string detail;
  const Reason reason = Load(path, model, &detail);
  if (expected.vertices == 0) {
    EXPECT_EQ(ReasonName(reason), std::string("kModelNoGeometry")) << detail;
    EXPECT_TRUE(model.vertices.empty());
    return;
  }
  ASSERT_EQ(ReasonName(reason), std::string("kNone")) << detail;
  EXPECT_EQ(model.vertices.size(), expected.vertices);
  EXPECT_EQ(model.indices.size(), expected.indices);
  ExpectWellFormed(model);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RealModelTest,
    testing::Values("models/Box-embedded/Box.gltf",
                    "models/Cube-gltf/Cube.gltf",                    // Cube: own tangents
                    "models/ClearCoatTest-gltf/ClearCoatTest.gltf",  // no tangents
                    "valid-edge/tinygltf/zero-sized-bin-chunk-issue-440.glb",
                    "valid-edge/validator/glb/valid.glb",
                    "valid-edge/validator/buffer/extra_padding.glb",
                    "valid-edge/validator/image/npot.gltf",
                    "valid-edge/validator/mesh/primitive_generated_tangent_space.gltf",
                    "valid-edge/validator/mesh/primitive_no_position.gltf",
                    "valid-edge/validator/mesh_data/index_buffer_degenerate_triangle.gltf",
                    "valid-edge/validator/root/valid.gltf"),
    [](const testing::TestParamInfo<const char*>& param) {
      std::string name = fs::path(param.param).parent_path().filename().string() + "_" +
                         fs::path(param.param).stem().string();
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(RealModel, TexturesOfTheCubeDecode) {
  ModelData model;
  ASSERT_EQ(Load(kCorpus / "models/Cube-gltf/Cube.gltf", model), Reason::kNone);
  ASSERT_EQ(model.materials.size(), 1u);
  ASSERT_GE(model.materials[0].baseColorImage, 0);
  const ImageData& image =
      model.images[static_cast<std::size_t>(model.materials[0].baseColorImage)];
  // The PNG's own header says how big it is (bytes 16 to 23, big-endian).
  std::ifstream png(kCorpus / "models/Cube-gltf/Cube_BaseColor.png", std::ios::binary);
  std::uint8_t header[24] = {};
  png.read(reinterpret_cast<char*>(header), 24);
  const std::uint32_t width = header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19];
  const std::uint32_t height = header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23];
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
}

// Files that must be refused: the public corpus. Files whose fault sits in an object no scene
// uses are refused for having no geometry; the same faults in used objects are in the table of
// hand-written files below.
struct CorpusCase {
  const char* file;
  Reason expected;
};
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

class InvalidCorpusTest : public testing::TestWithParam<CorpusCase> {};

TEST_P(InvalidCorpusTest, IsRefused) {
  ModelData model;
  std::string detail;
  EXPECT_EQ(ReasonName(Load(kCorpus / "invalid" / GetParam().file, model, &detail)),
            std::string(ReasonName(GetParam().expected)))
      << detail;
  EXPECT_TRUE(model.vertices.empty());
  EXPECT_TRUE(model.materials.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, InvalidCorpusTest,
    testing::Values(
        CorpusCase{"tinygltf/BoundsChecking/integer-out-of-bounds.gltf", Reason::kModelBadBuffer},
        CorpusCase{"tinygltf/BoundsChecking/invalid-buffer-index.gltf",
                   Reason::kModelBadBufferView},
        CorpusCase{"tinygltf/BoundsChecking/invalid-buffer-view-index.gltf",
                   Reason::kModelBadAccessor},
        CorpusCase{"tinygltf/BoundsChecking/invalid-primitive-indices.gltf",
                   Reason::kModelBadAccessor},
        CorpusCase{"tinygltf/tests/issue-416.gltf", Reason::kModelNoGeometry},
        CorpusCase{"validator/accessor/alignment.gltf",
                   Reason::kModelBadBuffer},  // buffer without uri
        CorpusCase{"validator/accessor/unresolved_bufferviews.gltf", Reason::kModelNoGeometry},
        CorpusCase{"validator/buffer/invalid_uri_data.gltf", Reason::kModelBadBuffer},
        CorpusCase{"validator/buffer/no_bin_chunk.glb", Reason::kModelBadBuffer},
        CorpusCase{"validator/buffer/not_found.gltf", Reason::kModelBadBuffer},
        CorpusCase{"validator/buffer/wrong_bytelength.glb", Reason::kModelBadBuffer},
        CorpusCase{"validator/buffer_view/invalid_length.gltf", Reason::kModelNoGeometry},
        CorpusCase{"validator/glb/chunk_too_big.glb", Reason::kModelParseFailed},
        CorpusCase{"validator/glb/empty_file.glb", Reason::kModelParseFailed},
        CorpusCase{"validator/glb/invalid_json_chunk.glb", Reason::kModelParseFailed},
        CorpusCase{"validator/glb/invalid_magic.glb", Reason::kModelParseFailed},
        CorpusCase{"validator/glb/length_mismatch.glb", Reason::kModelParseFailed},
        CorpusCase{"validator/glb/no_header.glb", Reason::kModelParseFailed},
        CorpusCase{"validator/glb/truncated_chunk_data.glb", Reason::kModelParseFailed},
        CorpusCase{"validator/image/invalid_image_data.gltf", Reason::kModelNoGeometry},
        CorpusCase{"validator/image/not_found.gltf", Reason::kModelNoGeometry},
        CorpusCase{"validator/image/png_eos.gltf", Reason::kModelNoGeometry},
        CorpusCase{"validator/json/empty_file.gltf", Reason::kModelParseFailed},
        CorpusCase{"validator/json/invalid_syntax.gltf", Reason::kModelParseFailed},
        CorpusCase{"validator/material/unresolved_normal.gltf", Reason::kModelNoGeometry},
        CorpusCase{"validator/mesh/unresolved_indices.gltf", Reason::kModelBadAccessor},
        CorpusCase{"validator/mesh/unresolved_positions.gltf", Reason::kModelBadAccessor},
        CorpusCase{"validator/mesh_data/index_buffer_oob.gltf", Reason::kModelBadIndex},
        CorpusCase{"validator/node/node_loop.gltf", Reason::kModelBadNode},
        CorpusCase{"validator/texture/unresolved_source.gltf", Reason::kModelNoGeometry}),
    [](const testing::TestParamInfo<CorpusCase>& param) {
      std::string name = param.param.file;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The images of the corpus that the validator rejects, each put on a quad that uses it.
TEST(InvalidCorpus, BrokenImagesOnAUsedMaterialAreRefused) {
  for (const char* image : {"invalid_image_data.jpg", "png_eos.png"}) {
    TempFolder folder;
    fs::copy_file(kCorpus / "invalid/validator/image" / image, folder.ModelFolder() / image);
    Quad quad;
    quad.json["images"] = json::array({{{"uri", image}}});
    quad.json["textures"] = json::array({{{"source", 0}}});
    quad.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    ModelData model;
    std::string detail;
    EXPECT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kModelBadImage)
        << image << detail;
  }
}

// ---------------------------------------------------------------------------------------------
// Handedness: glTF's right-handed coordinates become the library's left-handed world.

struct Frame {
  glm::vec3 dPdu;
  glm::vec3 dPdv;
};

// The directions of +u and +v on a triangle, from its converted positions and texcoords.
Frame TextureDirections(const ModelData& model, std::size_t triangle) {
  const Vertex& a = model.vertices[model.indices[triangle * 3]];
  const Vertex& b = model.vertices[model.indices[triangle * 3 + 1]];
  const Vertex& c = model.vertices[model.indices[triangle * 3 + 2]];
  const glm::vec3 e1 = V3(b.position) - V3(a.position), e2 = V3(c.position) - V3(a.position);
  const glm::vec2 d1 = V2(b.texcoord) - V2(a.texcoord), d2 = V2(c.texcoord) - V2(a.texcoord);
  const float r = 1.0F / (d1.x * d2.y - d2.x * d1.y);
  return {glm::normalize((e1 * d2.y - e2 * d1.y) * r), glm::normalize((e2 * d1.x - e1 * d2.x) * r)};
}

glm::vec3 FaceCross(const ModelData& model, std::size_t triangle) {
  const glm::vec3 a = V3(model.vertices[model.indices[triangle * 3]].position);
  const glm::vec3 b = V3(model.vertices[model.indices[triangle * 3 + 1]].position);
  const glm::vec3 c = V3(model.vertices[model.indices[triangle * 3 + 2]].position);
  return glm::cross(b - a, c - a);
}

void ExpectConsistentFrames(const ModelData& model) {
  for (std::size_t t = 0; t < model.indices.size() / 3; ++t) {
    const Frame frame = TextureDirections(model, t);
    for (std::size_t k = 0; k < 3; ++k) {
      const Vertex& v = model.vertices[model.indices[t * 3 + k]];
      EXPECT_GT(glm::dot(V3(v.tangent), frame.dPdu), 0.999F) << "triangle " << t;
      EXPECT_GT(glm::dot(V3(v.binormal), frame.dPdv), 0.999F) << "triangle " << t;
      // Every triangle keeps the same orientation relative to its normal after conversion.
      EXPECT_GT(glm::dot(glm::normalize(FaceCross(model, t)), V3(v.normal)), 0.999F)
          << "triangle " << t;
    }
  }
}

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
    // +v of the texture runs down the quad (v = 1 at y = 0).
    EXPECT_NEAR(glm::distance(V3(model.vertices[v].binormal), glm::vec3(0, -1, 0)), 0.0F, 1e-6F);
  }
  EXPECT_EQ(model.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2}));
  ExpectConsistentFrames(model);
}

INSTANTIATE_TEST_SUITE_P(Tangents, QuadHandedness, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Supplied" : "Generated";
                         });

struct TransformCase {
  const char* name;
  json node;
  glm::vec3 firstVertex;  // where glTF's (0, 0, 0.5) lands in the library's world
};
void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

class QuadTransform : public testing::TestWithParam<TransformCase> {};

TEST_P(QuadTransform, AppliesTheNodeAndKeepsFacesAndFramesConsistent) {
  for (bool supplied : {false, true}) {
    TempFolder folder;
    Quad quad;
    if (supplied) quad.UseSuppliedTangents();
    quad.json["nodes"] = json::array({{{"children", {1}}}, GetParam().node});
    quad.json["nodes"][1]["mesh"] = 0;
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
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
        // Mirrored: glTF turns its winding around itself, so the loader must not reverse twice.
        TransformCase{"MirrorX", {{"scale", {-1, 1, 1}}}, {0, 0, -0.5F}},
        TransformCase{"MirrorZMatrix",
                      {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}}},
                      {0, 0, 0.5F}}),
    [](const testing::TestParamInfo<TransformCase>& param) {
      return std::string(param.param.name);
    });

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

// ---------------------------------------------------------------------------------------------
// Hand-written broken files: each an edit of the quad, each with the reason it must give.

struct BrokenCase {
  const char* name;
  std::function<void(Quad&, const fs::path& folder)> edit;  // before the quad is written
  std::function<void(const fs::path& folder)> afterWrite;   // edits of the written files
  Reason expected;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
void Poke(Quad& quad, std::size_t offset, T value) {
  std::memcpy(quad.bin.data() + offset, &value, sizeof(T));
}

void UseTexture(Quad& quad, const json& image) {
  quad.json["images"] = json::array({image});
  quad.json["textures"] = json::array({{{"source", 0}}});
  quad.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
}

json Nested(int depth) {
  json value = json::array();
  for (int i = 0; i < depth; ++i) value = json::array({value});
  return value;
}

const BrokenCase kBrokenCases[] = {
    {"BrokenJson", nullptr,
     [](const fs::path& f) {
       WriteText(f / "quad.gltf", R"({"asset": {"version": "2.0"}, "meshes": [)");
     },
     Reason::kModelParseFailed},
    {"NotJsonAtAll", nullptr,
     [](const fs::path& f) { WriteText(f / "quad.gltf", "solid cube\nfacet normal 0 0 1\n"); },
     Reason::kModelParseFailed},
    {"AccessorCountPastItsView",
     [](Quad& q, const fs::path&) { q.json["accessors"][0]["count"] = 5; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorOffsetPastItsView",
     [](Quad& q, const fs::path&) { q.json["accessors"][2]["byteOffset"] = 8; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorMisaligned",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][1]["byteOffset"] = 46; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorSparse",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 1},
           {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
           {"values", {{"bufferView", 1}}}};
     },
     nullptr, Reason::kModelBadAccessor},
    {"PositionsNotFloat",
     [](Quad& q, const fs::path&) { q.json["accessors"][0]["componentType"] = 5123; }, nullptr,
     Reason::kModelBadAccessor},
    {"NormalCountDiffers", [](Quad& q, const fs::path&) { q.json["accessors"][1]["count"] = 3; },
     nullptr, Reason::kModelBadAccessor},
    {"PositionNotFinite",
     [](Quad& q, const fs::path&) { Poke(q, Quad::kPositions + 4, std::nanf("")); }, nullptr,
     Reason::kModelBadAccessor},
    {"IndexCountNotTriangles",
     [](Quad& q, const fs::path&) { q.json["accessors"][3]["count"] = 5; }, nullptr,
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
    {"IndexPastVertexCount",
     [](Quad& q, const fs::path&) { Poke(q, Quad::kIndices + 10, std::uint16_t{4}); }, nullptr,
     Reason::kModelBadIndex},
    {"IndexFarPastVertexCount",
     [](Quad& q, const fs::path&) { Poke(q, Quad::kIndices, std::uint16_t{65535}); }, nullptr,
     Reason::kModelBadIndex},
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
    {"MaterialMissing",
     [](Quad& q, const fs::path&) { q.json["meshes"][0]["primitives"][0]["material"] = 4; },
     nullptr, Reason::kModelBadMaterial},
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
    {"SceneMissing", [](Quad& q, const fs::path&) { q.json["scene"] = 3; }, nullptr,
     Reason::kModelBadNode},
    {"OnlyLines",
     [](Quad& q, const fs::path&) { q.json["meshes"][0]["primitives"][0]["mode"] = 1; }, nullptr,
     Reason::kModelNoGeometry},
    {"ImageUndecodable",
     [](Quad& q, const fs::path& f) {
       WriteText(f / "broken.png", "\x89PNG\r\n\x1a\n but then nothing an image would hold");
       UseTexture(q, {{"uri", "broken.png"}});
     },
     nullptr, Reason::kModelBadImage},
    {"ImageNotPngOrJpeg",
     [](Quad& q, const fs::path& f) {
       WriteText(f / "image.bmp", std::string("BM") + std::string(60, '\0'));
       UseTexture(q, {{"uri", "image.bmp"}});
     },
     nullptr, Reason::kModelBadImage},
    {"ImageClaimsHugeDimensions",
     [](Quad& q, const fs::path& f) {
       WriteBytes(f / "huge.png", PngHeaderClaiming(100000, 100000));
       UseTexture(q, {{"uri", "huge.png"}});
     },
     nullptr, Reason::kModelImageTooLarge},
    {"ImageClaimsTooManyPixels",  // each side within the cap, the product over it
     [](Quad& q, const fs::path& f) {
       WriteBytes(f / "huge.png", PngHeaderClaiming(8000, 8000));
       UseTexture(q, {{"uri", "huge.png"}});
     },
     nullptr, Reason::kModelImageTooLarge},
    {"ImageBufferViewPastItsBuffer",
     [](Quad& q, const fs::path&) {
       q.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 190}, {"byteLength", 1000}});
       UseTexture(q, {{"bufferView", 5}, {"mimeType", "image/png"}});
     },
     nullptr, Reason::kModelBadBufferView},
    {"DeepJson",
     [](Quad& q, const fs::path&) { q.json["extras"] = Nested(kMaxModelJsonDepth + 10); }, nullptr,
     Reason::kModelParseFailed},
    {"HugeJson",
     [](Quad& q, const fs::path&) {
       q.json["extras"] = {{"padding", std::string(kMaxModelJsonBytes, ' ')}};
     },
     nullptr, Reason::kFileTooLarge},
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

class BrokenModelTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenModelTest, IsRefusedWithItsReason) {
  TempFolder folder;
  Quad quad;
  // Edits of the JSON or binary apply before writing; edits of files on disk after.
  const fs::path model = folder.ModelFolder();
  if (GetParam().edit) GetParam().edit(quad, model);
  quad.Write(model);
  if (GetParam().afterWrite) GetParam().afterWrite(model);
  ModelData data;
  std::string detail;
  EXPECT_EQ(ReasonName(Load(model / "quad.gltf", data, &detail)),
            std::string(ReasonName(GetParam().expected)))
      << detail;
  EXPECT_TRUE(data.vertices.empty());
  EXPECT_TRUE(data.indices.empty());
  EXPECT_TRUE(data.images.empty());
}

INSTANTIATE_TEST_SUITE_P(Edits, BrokenModelTest, testing::ValuesIn(kBrokenCases),
                         [](const testing::TestParamInfo<BrokenCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(BrokenModel, TruncatedGlbIsRefusedAtEveryLength) {
  const fs::path source = kCorpus / "valid-edge/tinygltf/zero-sized-bin-chunk-issue-440.glb";
  std::ifstream file(source, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 100u);
  for (std::size_t length = 0; length < bytes.size(); length += 7) {
    ModelData model;
    EXPECT_NE(LoadModelDataFromMemory(bytes.data(), length, "", "cut.glb", model, nullptr),
              Reason::kNone)
        << length;
    EXPECT_TRUE(model.vertices.empty());
  }
}

TEST(BrokenModel, MissingPathsAndFolders) {
  TempFolder folder;
  ModelData model;
  EXPECT_EQ(LoadModelData(nullptr, model, nullptr), Reason::kNullFileName);
  EXPECT_EQ(LoadModelData("", model, nullptr), Reason::kFileNotFound);
  EXPECT_EQ(Load(folder.ModelFolder() / "absent.gltf", model), Reason::kFileNotFound);
  EXPECT_EQ(Load(folder.ModelFolder(), model), Reason::kNotRegularFile);
  ASSERT_EQ(mkfifo((folder.ModelFolder() / "pipe.gltf").c_str(), 0600), 0);
  EXPECT_EQ(Load(folder.ModelFolder() / "pipe.gltf", model),
            Reason::kNotRegularFile);  // and does not hang
}

// ---------------------------------------------------------------------------------------------
// Textures: decoded from files, buffer views and data URIs; missing ones fall back with a line.

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[chunk >> 18 & 63];
    out += kDigits[chunk >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[chunk >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
  }
  return out;
}

enum class ImageSource { kFile, kBufferView, kDataUri };

class TextureSourceTest : public testing::TestWithParam<ImageSource> {};

TEST_P(TextureSourceTest, DecodesTheTinyPng) {
  TempFolder folder;
  Quad quad;
  const std::vector<std::uint8_t> png = TinyPng();
  switch (GetParam()) {
    case ImageSource::kFile:
      WriteBytes(folder.ModelFolder() / "tiny.png", png);
      UseTexture(quad, {{"uri", "tiny.png"}});
      break;
    case ImageSource::kBufferView:
      quad.bin.insert(quad.bin.end(), png.begin(), png.end());
      quad.json["buffers"][0]["byteLength"] = quad.bin.size();
      quad.json["bufferViews"].push_back(
          {{"buffer", 0}, {"byteOffset", Quad::kBytes}, {"byteLength", png.size()}});
      UseTexture(quad, {{"bufferView", 5}, {"mimeType", "image/png"}});
      break;
    case ImageSource::kDataUri:
      UseTexture(quad, {{"uri", "data:image/png;base64," + Base64(png)}});
      break;
  }
  quad.json["materials"][0]["normalTexture"] = {{"index", 0}};
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ASSERT_EQ(model.images.size(), 1u);  // decoded once for both uses
  EXPECT_EQ(model.materials[0].baseColorImage, 0);
  EXPECT_EQ(model.materials[0].normalImage, 0);
  const ImageData& image = model.images[0];
  ASSERT_EQ(image.width, 2u);
  ASSERT_EQ(image.height, 2u);
  // Rows top to bottom: red, green / blue, white.
  EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                                   255, 255, 255, 255}));
}

INSTANTIATE_TEST_SUITE_P(Sources, TextureSourceTest,
                         testing::Values(ImageSource::kFile, ImageSource::kBufferView,
                                         ImageSource::kDataUri));

struct FallbackCase {
  const char* name;
  std::function<void(Quad&, const fs::path& folder)> edit;
  const char* logged;  // part of the fallback line
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

const FallbackCase kFallbackCases[] = {
    {"FileMissing",
     [](Quad& q, const fs::path&) {
       UseTexture(q, {{"uri", "absent.png"}});
     },
     "absent.png: file not found"},
    {"TextureIndexMissing",
     [](Quad& q, const fs::path&) {
       q.json["materials"][0]["normalTexture"] = {{"index", 3}};
     },
     "normalTexture: texture 3 does not exist"},
    {"TextureWithoutSource",
     [](Quad& q, const fs::path&) {
       UseTexture(q, {{"uri", "absent.png"}});
       q.json["textures"][0].erase("source");
     },
     "texture 0 has no image"},
    {"SecondTexcoordSet",
     [](Quad& q, const fs::path& f) {
       WriteBytes(f / "tiny.png", TinyPng());
       UseTexture(q, {{"uri", "tiny.png"}});
       q.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["texCoord"] = 1;
     },
     "TEXCOORD_1"},
};

class TextureFallbackTest : public testing::TestWithParam<FallbackCase> {};

TEST_P(TextureFallbackTest, FallsBackWithALogLine) {
  TempFolder folder;
  Quad quad;
  GetParam().edit(quad, folder.ModelFolder());
  ModelData model;
  std::string detail;
  const std::string path = quad.Write(folder.ModelFolder());
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(model.materials[0].baseColorImage, -1);
  EXPECT_EQ(model.materials[0].normalImage, -1);
  EXPECT_TRUE(model.images.empty());
  const std::string expected = path + ": " + ReasonText(Reason::kModelMissingTexture);
  const std::string log = ReadLog();
  const std::size_t line = log.find(expected);
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find(GetParam().logged, line), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Missing, TextureFallbackTest, testing::ValuesIn(kFallbackCases),
                         [](const testing::TestParamInfo<FallbackCase>& param) {
                           return std::string(param.param.name);
                         });

// A texture path that leaves the model's folder is refused before anything touches the file: an
// inotify watch on a PNG that would decode sees no open at all.
class OutsideTextureTest : public testing::TestWithParam<const char*> {};

int OpensSeen(int watch) {
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(watch, buffer, sizeof(buffer));
    if (got <= 0) return opens;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & (IN_OPEN | IN_ACCESS)) != 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

TEST_P(OutsideTextureTest, IsRefusedAndNeverOpened) {
  TempFolder folder;
  const fs::path outside = folder.Root() / "outside.png";
  WriteBytes(outside, TinyPng());
  std::string uri = GetParam();
  if (uri == "ABSOLUTE") uri = outside.string();
  Quad quad;
  UseTexture(quad, {{"uri", uri}});
  const std::string path = quad.Write(folder.ModelFolder());

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(OpensSeen(watch), 0);
  EXPECT_EQ(model.materials[0].baseColorImage, -1);
  const std::string log = ReadLog();
  const std::size_t line = log.find(path + ": " + ReasonText(Reason::kModelMissingTexture));
  ASSERT_NE(line, std::string::npos) << log;
  const std::string text = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(text.find(ReasonText(Reason::kPathRefused)), std::string::npos) << text;

  // The watch itself works: the same file copied inside the folder is opened and decoded.
  fs::copy_file(outside, folder.ModelFolder() / "inside.png");
  OpensSeen(watch);  // the copy's own read of the outside file
  ASSERT_GE(inotify_add_watch(watch, (folder.ModelFolder() / "inside.png").c_str(), IN_OPEN), 0);
  UseTexture(quad, {{"uri", "inside.png"}});
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  EXPECT_GT(OpensSeen(watch), 0);
  EXPECT_EQ(model.materials[0].baseColorImage, 0);
  close(watch);
}

INSTANTIATE_TEST_SUITE_P(Paths, OutsideTextureTest,
                         testing::Values("../outside.png", "sub/../../outside.png",
                                         "%2E%2E/outside.png", "ABSOLUTE"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return "Case" + std::to_string(param.index);
                         });

TEST(OutsideTexture, LinkLeadingOutIsRefused) {
  TempFolder folder;
  WriteBytes(folder.Root() / "outside.png", TinyPng());
  fs::create_symlink(folder.Root() / "outside.png", folder.ModelFolder() / "link.png");
  Quad quad;
  UseTexture(quad, {{"uri", "link.png"}});
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  EXPECT_EQ(model.materials[0].baseColorImage, -1);
}

// ---------------------------------------------------------------------------------------------
// Materials.

TEST(Materials, FactorsAndClassicExtras) {
  TempFolder folder;
  Quad quad;
  quad.json["materials"][0]["emissiveFactor"] = {0.1, 0.2, 0.3};
  quad.json["materials"][0]["extras"] = {{"diffuse", {0.9, 0.8, 0.7, 0.6}},
                                         {"ambient", {0.25, 0.5, 0.75}},
                                         {"specular", {1, 1, 0.5, 1}},
                                         {"power", 32}};
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  ASSERT_EQ(model.materials.size(), 1u);
  const MaterialData& m = model.materials[0];
  EXPECT_EQ(std::vector<float>(m.baseColor, m.baseColor + 4),
            (std::vector<float>{0.5F, 0.25F, 1, 1}));
  EXPECT_EQ(std::vector<float>(m.emissive, m.emissive + 3), (std::vector<float>{0.1F, 0.2F, 0.3F}));
  EXPECT_EQ(std::vector<float>(m.diffuse, m.diffuse + 4),
            (std::vector<float>{0.9F, 0.8F, 0.7F, 0.6F}));
  EXPECT_EQ(std::vector<float>(m.ambient, m.ambient + 4),
            (std::vector<float>{0.25F, 0.5F, 0.75F, 1}));
  EXPECT_EQ(std::vector<float>(m.specular, m.specular + 4), (std::vector<float>{1, 1, 0.5F, 1}));
  EXPECT_EQ(m.power, 32.0F);
}

TEST(Materials, MalformedExtrasKeepTheDefaultsAndSaySo) {
  TempFolder folder;
  Quad quad;
  quad.json["materials"][0]["extras"] = {{"diffuse", {0.5, "red"}}, {"power", "shiny"}};
  ModelData model;
  const std::string path = quad.Write(folder.ModelFolder());
  ASSERT_EQ(Load(path, model), Reason::kNone);
  const MaterialData defaults;
  EXPECT_EQ(std::vector<float>(model.materials[0].diffuse, model.materials[0].diffuse + 4),
            std::vector<float>(defaults.diffuse, defaults.diffuse + 4));
  EXPECT_EQ(model.materials[0].power, defaults.power);
  const std::string log = ReadLog();
  EXPECT_NE(log.find(path + ": material 0 extras \"diffuse\""), std::string::npos) << log;
  EXPECT_NE(log.find(path + ": material 0 extras \"power\""), std::string::npos) << log;
}

TEST(Materials, APrimitiveWithoutMaterialGetsTheDefault) {
  TempFolder folder;
  Quad quad;
  quad.json["meshes"][0]["primitives"][0].erase("material");
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  ASSERT_EQ(model.materials.size(), 1u);
  const MaterialData defaults;
  const MaterialData& material = model.materials[0];
  auto same = [](const float(&a)[4], const float(&b)[4]) {
    return std::equal(std::begin(a), std::end(a), std::begin(b));
  };
  EXPECT_TRUE(same(material.baseColor, defaults.baseColor));
  EXPECT_TRUE(same(material.diffuse, defaults.diffuse));
  EXPECT_TRUE(same(material.ambient, defaults.ambient));
  EXPECT_TRUE(same(material.specular, defaults.specular));
  EXPECT_TRUE(same(material.emissive, defaults.emissive));
  EXPECT_EQ(material.power, defaults.power);
  EXPECT_EQ(material.baseColorImage, defaults.baseColorImage);
  EXPECT_EQ(material.normalImage, defaults.normalImage);
}

}  // namespace
}  // namespace game::detail

namespace game::detail {
namespace {

// ---------------------------------------------------------------------------------------------
// Inputs the fuzzers found (tests/corpus/regressions/), through the real loaders.

struct RegressionCase {
  const char* file;  // under tests/corpus/regressions/
  Reason expected;
};
void PrintTo(const RegressionCase& c, std::ostream* os) { *os << c.file; }

class ImageRegressionTest : public testing::TestWithParam<RegressionCase> {};

TEST_P(ImageRegressionTest, IsRefusedAsATexture) {
  TempFolder folder;
  fs::copy_file(kCorpus / "regressions" / GetParam().file, folder.ModelFolder() / "found.image");
  Quad quad;
  UseTexture(quad, {{"uri", "found.image"}});
  ModelData model;
  std::string detail;
  EXPECT_EQ(ReasonName(Load(quad.Write(folder.ModelFolder()), model, &detail)),
            std::string(ReasonName(GetParam().expected)))
      << detail;
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzing, ImageRegressionTest,
    testing::Values(
        // A JPEG Huffman table of more than 256 symbols: stb_image 2.27 writes past its tables.
        RegressionCase{"image_decode/crash-fdd1446cc4f2a6a46f7850939cf88e2d6dccb7b6",
                       Reason::kModelBadImage},
        // The same table behind fill bytes before the JPEG start marker, which stb skips.
        RegressionCase{"image_decode/crash-ecf3f57da2e7bb00bc74f1786b40d282e2f5eeda",
                       Reason::kModelBadImage},
        // A PNG whose first IDAT chunk is empty: stb_image 2.27 copies it to a null pointer.
        RegressionCase{"image_decode/crash-a8171cbf3bb4e5c7948e76ff2fcfe7f5881bba1f",
                       Reason::kModelBadImage}),
    [](const testing::TestParamInfo<RegressionCase>& param) {
      return "Case" + std::to_string(param.index);
    });

// Every kept input, whatever it is, leaves the loaders with a refusal or a well-formed result.
TEST(Regressions, EveryKeptInputIsHandled) {
  const fs::path root = kCorpus / "regressions";
  for (const char* kind : {"model_loader", "image_decode", "shader_guard"}) {
    if (!fs::exists(root / kind)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / kind)) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
      SCOPED_TRACE(entry.path().string());
      if (std::string(kind) == "model_loader") {
        ModelData model;
        if (LoadModelDataFromMemory(bytes.data(), bytes.size(), "", "found.gltf", model, nullptr) ==
            Reason::kNone) {
          ExpectWellFormed(model);
        }
      } else if (std::string(kind) == "image_decode") {
        ImageData image;
        if (DecodeImage(bytes.data(), bytes.size(), image, nullptr) == Reason::kNone) {
          EXPECT_EQ(image.rgba.size(), std::size_t{image.width} * image.height * 4);
        }
      } else {
        for (ShaderStage stage : {ShaderStage::kVertex, ShaderStage::kFragment}) {
          std::string detail;
          CheckShaderBinary(bytes.data(), bytes.size(), stage, &detail);
        }
      }
    }
  }
}

}  // namespace
}  // namespace game::detail
