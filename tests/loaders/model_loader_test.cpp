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
  ASSERT_GE(model.materials[0].baseColorTexture.image, 0);
  const ImageData& image =
      model.images[static_cast<std::size_t>(model.materials[0].baseColorTexture.image)];
  // The PNG's own header says how big it is (bytes 16 to 23, big-endian).
  std::ifstream png(kCorpus / "models/Cube-gltf/Cube_BaseColor.png", std::ios::binary);
  std::uint8_t header[24] = {};
  png.read(reinterpret_cast<char*>(header), 24);
  const std::uint32_t width = header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19];
  const std::uint32_t height = header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23];
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
}

// Files that must be refused: the public corpus. The files refused with kModelNoGeometry hold no
// mesh at all, only the broken object they are named for; the loader reads just what the scene
// draws, so on their own they have nothing to draw. InvalidCorpusInUseTest loads each of them with
// a quad that uses the broken object and expects the fault the file is named for.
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

// A corpus file that holds only a broken object, with a quad grafted on: the quad's buffer, views,
// accessors, material, mesh, node and scene come after the file's own objects, so the file's
// resolved indices keep their meaning (one that points past the file's own objects may now find
// the quad's: a case with such a reference takes the quad's data out again). The files next to
// the corpus file (its images) are copied along.
struct Grafted {
  Grafted(json file, std::size_t material) noexcept
      : gltf(std::move(file)), quadMaterial(material) {}
  json gltf;
  std::size_t quadMaterial;
  json& QuadPrimitive() { return gltf["meshes"].back()["primitives"][0]; }
  // Adds a texture of this image to the file and puts it on the quad's base colour.
  void TextureTheQuad(std::size_t image) {
    gltf["textures"].push_back({{"source", image}});
    UseTextureOnTheQuad(gltf["textures"].size() - 1);
  }
  void UseTextureOnTheQuad(std::size_t texture) {
    gltf["materials"][quadMaterial]["pbrMetallicRoughness"]["baseColorTexture"] = {
        {"index", texture}};
  }
};

Grafted GraftQuad(const fs::path& corpusFile) {
  Quad quad;
  json gltf = ReadGltfJson(corpusFile);
  const auto count = [&](const char* key) -> std::size_t {
    return gltf.contains(key) ? gltf[key].size() : 0;
  };
  const std::size_t quadMaterial = count("materials");
  const std::size_t buffers = count("buffers");
  const std::size_t views = count("bufferViews");
  const std::size_t accessors = count("accessors");
  const std::size_t meshes = count("meshes");
  const std::size_t nodes = count("nodes");
  gltf["buffers"].push_back(quad.json["buffers"][0]);
  for (json view : quad.json["bufferViews"]) {
    view["buffer"] = view["buffer"].get<std::size_t>() + buffers;
    gltf["bufferViews"].push_back(view);
  }
  for (json accessor : quad.json["accessors"]) {
    accessor["bufferView"] = accessor["bufferView"].get<std::size_t>() + views;
    gltf["accessors"].push_back(accessor);
  }
  json mesh = quad.json["meshes"][0];
  json& primitive = mesh["primitives"][0];
  for (auto& attribute : primitive["attributes"]) {
    attribute = attribute.get<std::size_t>() + accessors;
  }
  primitive["indices"] = primitive["indices"].get<std::size_t>() + accessors;
  primitive["material"] = quadMaterial;
  gltf["materials"].push_back(quad.json["materials"][0]);
  gltf["meshes"].push_back(mesh);
  gltf["nodes"].push_back({{"mesh", meshes}});
  gltf["scenes"] = json::array({{{"nodes", {nodes}}}});
  gltf["scene"] = 0;
  return {std::move(gltf), quadMaterial};
}

struct InUseCase {
  const char* file;
  const char* fault;
  std::function<void(Grafted&)> use;  // points the quad at the broken object
  Reason expected;                    // kNone: loaded with a fallback and a log line
  const char* detail;                 // in the failure's detail, or in the fallback's log line
};
void PrintTo(const InUseCase& c, std::ostream* os) { *os << c.file; }

class InvalidCorpusInUseTest : public testing::TestWithParam<InUseCase> {};

TEST_P(InvalidCorpusInUseTest, GivesTheFaultTheFileIsNamedFor) {
  const fs::path corpusFile = kCorpus / "invalid" / GetParam().file;
  TempFolder folder;
  for (const fs::directory_entry& entry : fs::directory_iterator(corpusFile.parent_path())) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && extension != ".gltf" && extension != ".glb") {
      fs::copy_file(entry.path(), folder.ModelFolder() / entry.path().filename());
    }
  }
  Grafted grafted = GraftQuad(corpusFile);
  GetParam().use(grafted);
  Quad quad;
  WriteBytes(folder.ModelFolder() / "quad.bin", quad.bin);
  const fs::path path = folder.ModelFolder() / "grafted.gltf";
  WriteText(path, grafted.gltf.dump());
  ModelData model;
  std::string detail;
  const Reason reason = Load(path, model, &detail);
  ASSERT_EQ(ReasonName(reason), std::string(ReasonName(GetParam().expected)))
      << GetParam().fault << ": " << detail;
  if (GetParam().expected != Reason::kNone) {
    EXPECT_NE(detail.find(GetParam().detail), std::string::npos) << detail;
    EXPECT_TRUE(model.vertices.empty());
    return;
  }
  // Loaded, drawn untextured, with one line saying which texture is missing and why.
  EXPECT_EQ(model.materials.back().baseColorTexture.image, -1);
  EXPECT_EQ(model.materials.back().normalTexture.image, -1);
  const std::string log = ReadLog();
  const std::size_t line =
      log.find(path.string() + ": " + ReasonText(Reason::kModelMissingTexture));
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find(GetParam().detail, line), std::string::npos) << log;
}

const InUseCase kInUseCases[] = {
    {"tinygltf/tests/issue-416.gltf", "an image URI that is no file name",
     [](Grafted& g) { g.TextureTheQuad(0); }, Reason::kNone, "%!QAAAQAAA5: file not found"},
    {"validator/accessor/unresolved_bufferviews.gltf", "an accessor on buffer views not there",
     [](Grafted& g) {
       // The quad's own views would fill the indices the file leaves unresolved: the mesh draws
       // the file's accessor alone, with nothing else in the file.
       for (const char* key : {"buffers", "bufferViews"}) g.gltf.erase(key);
       json& accessors = g.gltf["accessors"];
       accessors.erase(accessors.begin() + 1, accessors.end());
       g.QuadPrimitive() = {{"attributes", {{"POSITION", 0}}}};
     },
     Reason::kModelBadBufferView, "refers to buffer view 0, which does not exist"},
    {"validator/buffer_view/invalid_length.gltf", "a buffer view longer than its buffer",
     [](Grafted& g) {
       g.gltf["accessors"].push_back(
           {{"bufferView", 0}, {"componentType", 5121}, {"count", 4}, {"type", "SCALAR"}});
       g.QuadPrimitive()["indices"] = g.gltf["accessors"].size() - 1;
     },
     Reason::kModelBadBufferView, "buffer view 0 (offset 0, length 5) runs past its buffer"},
    {"validator/image/invalid_image_data.gltf", "image bytes that are no image",
     [](Grafted& g) { g.TextureTheQuad(0); }, Reason::kNone,
     "image 0 invalid_image_data.jpg: image cannot be decoded"},
    {"validator/image/not_found.gltf", "an image file that is not there",
     [](Grafted& g) { g.TextureTheQuad(0); }, Reason::kNone, "not_found.png: file not found"},
    {"validator/image/png_eos.gltf", "a PNG that ends early",
     [](Grafted& g) { g.TextureTheQuad(0); }, Reason::kNone,
     "image 0 png_eos.png: image cannot be decoded"},
    {"validator/material/unresolved_normal.gltf", "a normal texture that does not exist",
     [](Grafted& g) { g.QuadPrimitive()["material"] = 0; }, Reason::kNone,
     "normalTexture: texture 0 does not exist"},
    {"validator/texture/unresolved_source.gltf", "a texture whose image does not exist",
     [](Grafted& g) { g.UseTextureOnTheQuad(0); }, Reason::kNone, "texture 0 has no image"},
};

INSTANTIATE_TEST_SUITE_P(Corpus, InvalidCorpusInUseTest, testing::ValuesIn(kInUseCases),
                         [](const testing::TestParamInfo<InUseCase>& param) {
                           std::string name = param.param.file;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The images of the corpus that the validator rejects, each put on a quad that uses it: the
// model loads, the texture falls back, and the line names the image and why.
TEST(InvalidCorpus, BrokenImagesOnAUsedMaterialFallBackWithALine) {
  for (const char* image : {"invalid_image_data.jpg", "png_eos.png"}) {
    SCOPED_TRACE(image);
    TempFolder folder;
    fs::copy_file(kCorpus / "invalid/validator/image" / image, folder.ModelFolder() / image);
    Quad quad;
    quad.json["images"] = json::array({{{"uri", image}}});
    quad.json["textures"] = json::array({{{"source", 0}}});
    quad.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    ModelData model;
    std::string detail;
    const std::string path = quad.Write(folder.ModelFolder());
    ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
    EXPECT_EQ(model.materials[0].baseColorTexture.image, -1);
    EXPECT_TRUE(model.images.empty());
    const std::string log = ReadLog();
    const std::size_t line = log.find(path + ": " + ReasonText(Reason::kModelMissingTexture));
    ASSERT_NE(line, std::string::npos) << log;
    const std::string text = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(text.find(std::string(image) + ": " + ReasonText(Reason::kModelBadImage)),
              std::string::npos)
        << text;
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

// The decoder refuses each with its reason, and the loader turns that into a fallback texture
// with a line, never a refused model or a crash.
TEST_P(ImageRegressionTest, IsRefusedAndTheTextureFallsBack) {
  const fs::path file = kCorpus / "regressions" / GetParam().file;
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty()) << file;
  ImageData image;
  const Status status = DecodeImage(bytes.data(), bytes.size(), image);
  EXPECT_EQ(ReasonName(status.reason), std::string(ReasonName(GetParam().expected)))
      << status.detail;
  EXPECT_TRUE(image.rgba.empty());

  TempFolder folder;
  fs::copy_file(file, folder.ModelFolder() / "found.image");
  Quad quad;
  UseTexture(quad, {{"uri", "found.image"}});
  ModelData model;
  std::string detail;
  const std::string path = quad.Write(folder.ModelFolder());
  ASSERT_EQ(ReasonName(Load(path, model, &detail)), std::string(ReasonName(Reason::kNone)))
      << detail;
  EXPECT_EQ(model.materials[0].baseColorTexture.image, -1);
  const std::string log = ReadLog();
  const std::size_t line = log.find(path + ": " + ReasonText(Reason::kModelMissingTexture));
  ASSERT_NE(line, std::string::npos) << log;
  const std::string text = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(text.find(std::string("found.image: ") + ReasonText(GetParam().expected)),
            std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P(
    Fuzzing, ImageRegressionTest,
    testing::Values(
        // A JPEG Huffman table of more than 256 symbols: stb_image 2.27 wrote past its tables.
        RegressionCase{"image_decode/crash-fdd1446cc4f2a6a46f7850939cf88e2d6dccb7b6",
                       Reason::kModelBadImage},
        // The same table behind fill bytes before the JPEG start marker, which stb skipped.
        RegressionCase{"image_decode/crash-ecf3f57da2e7bb00bc74f1786b40d282e2f5eeda",
                       Reason::kModelBadImage},
        // A PNG whose first IDAT chunk is empty: stb_image 2.27 copied it to a null pointer.
        RegressionCase{"image_decode/crash-a8171cbf3bb4e5c7948e76ff2fcfe7f5881bba1f",
                       Reason::kModelBadImage}),
    [](const testing::TestParamInfo<RegressionCase>& param) {
      return "Case" + std::to_string(param.index);
    });

// Every kept input, whatever it is, leaves the loaders with a refusal or a well-formed result.
// model_loader_slow holds model inputs kept out of the fuzzers' seeds because libdraco takes
// seconds over them (a count read from a mutated texture-coordinate prediction stream), which
// would end every fuzzing run at its first input.
TEST(Regressions, EveryKeptInputIsHandled) {
  const fs::path root = kCorpus / "regressions";
  for (const char* kind : {"model_loader", "model_loader_slow", "image_decode", "shader_guard"}) {
    if (!fs::exists(root / kind)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / kind)) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
      SCOPED_TRACE(entry.path().string());
      if (std::string(kind).rfind("model_loader", 0) == 0) {
        ModelData model;
        if (LoadModelDataFromMemory(bytes.data(), bytes.size(), "", model).Ok()) {
          ExpectWellFormed(model);
        }
      } else if (std::string(kind) == "image_decode") {
        ImageData image;
        if (DecodeImage(bytes.data(), bytes.size(), image).Ok()) {
          EXPECT_EQ(image.rgba.size(), std::size_t{image.width} * image.height * 4);
        }
      } else {
        for (ShaderStage stage : {ShaderStage::kVertex, ShaderStage::kFragment}) {
          CheckShaderBinary(bytes.data(), bytes.size(), stage);
        }
      }
    }
  }
}

}  // namespace
}  // namespace game::detail
