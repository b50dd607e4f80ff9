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
#include "model_cases.h"
#include "shader_guard.h"

namespace game::detail {
namespace {

using namespace testing_models;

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
