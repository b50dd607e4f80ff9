// Compressed, quantized and sparse sample models drawn headless like their plain originals, and a
// model with as many primitives as a frame has draw slots drawn in full. The sample models are a
// metre or two across, so the tests scale them in the loaded data to frame them beyond the reset
// projection's near plane.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "model_loader.h"
#include "scene_fixture.h"
#include "scene_state.h"

namespace game::test {
namespace {

const std::string kCorpus = GAME_SCENE_TEST_CORPUS_DIR;

class SceneCompressedModels : public SceneTest {
 protected:
  // The model at corpus path, scaled by `scale` about the origin; without its textures when
  // `untextured` (so that only geometry and normals differ).
  Handle LoadScaled(const char* path, float scale, bool untextured) {
    detail::ModelData data;
    const std::string file = kCorpus + "/" + path;
    const detail::Status status = detail::LoadModelData(file.c_str(), data);
    EXPECT_EQ(status.reason, detail::Reason::kNone) << file << ": " << status.detail;
    for (detail::Vertex& vertex : data.vertices) {
      for (float& coordinate : vertex.position) coordinate *= scale;
    }
    if (untextured) {
      for (detail::MaterialData& material : data.materials) material.baseColorTexture.image = -1;
    }
    const Handle model = detail::CreateModelFromData(path, data);
    EXPECT_GE(model, 1) << LogText();
    return model;
  }

  void DrawOnce(Handle model) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawModel(model), 0) << LogText();
    ASSERT_EQ(Present(), 0);
  }
};

struct Comparison {
  int covered = 0;    // pixels the reference shows the model in
  int different = 0;  // pixels where the two frames differ by more than the tolerance
};

Comparison Compare(const Picture& reference, const Picture& other, int tolerance) {
  Comparison result;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const unsigned char* a = reference.At(x, y);
      const unsigned char* b = other.At(x, y);
      if (a[0] + a[1] + a[2] > 0) ++result.covered;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) > tolerance) {
          ++result.different;
          break;
        }
      }
    }
  }
  return result;
}

TEST_F(SceneCompressedModels, TheFourDucksDrawAlike) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  // The duck, scaled by 40, stands about 62 units tall around (5, 35, 0).
  ASSERT_EQ(PlaceCamera({5, 35, -110}, {5, 35, 0}), 0);
  const char* files[] = {"models/Duck/glTF/Duck.gltf", "models/Duck/glTF-Draco/Duck.gltf",
                         "models/Duck/glTF-Quantized/Duck.gltf",
                         "models/Duck/glTF-Meshopt/Duck.glb"};
  // Frames 1 to 4: untextured, so quantized normals and positions are compared on their own.
  // Frames 5 to 8: with their texture (the quantized files' uvs through their texture transform).
  for (bool untextured : {true, false}) {
    for (const char* file : files) {
      const Handle model = LoadScaled(file, 40.0F, untextured);
      DrawOnce(model);
      EXPECT_EQ(DeleteModel(model), 0);
    }
  }
  const Picture plain = Captured(1);
  for (int frame = 2; frame <= 4; ++frame) {
    SCOPED_TRACE(files[frame - 1]);
    const Comparison result = Compare(plain, Captured(frame), 12);
    EXPECT_GT(result.covered, 20000) << "the duck should fill a good part of the frame";
    // Quantization moves edges by a fraction of a pixel; only a thin rim may differ.
    EXPECT_LT(result.different, result.covered / 100)
        << result.different << " of " << result.covered;
  }
  for (int frame = 6; frame <= 8; ++frame) {
    SCOPED_TRACE(files[frame - 5]);
    const Comparison textured = Compare(Captured(5), Captured(frame), 24);
    EXPECT_LT(textured.different, textured.covered / 100)
        << textured.different << " of " << textured.covered;
  }
  // The texture shows: the textured frame is not the untextured one.
  EXPECT_GT(Compare(plain, Captured(5), 24).different, plain.width * plain.height / 50);
}

TEST_F(SceneCompressedModels, BoxAndItsDracoFileDrawAlike) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(PlaceCamera({60, 50, -90}, {0, 0, 0}), 0);
  for (const char* file : {"models/Box/glTF/Box.gltf", "models/Box/glTF-Draco/Box.gltf"}) {
    const Handle model = LoadScaled(file, 40.0F, false);
    DrawOnce(model);
    EXPECT_EQ(DeleteModel(model), 0);
  }
  const Comparison result = Compare(Captured(1), Captured(2), 4);
  EXPECT_GT(result.covered, 5000);
  EXPECT_LT(result.different, result.covered / 200) << result.different;
}

// The strip of six squares whose top vertices 8, 10 and 12 the sparse accessor raises to heights
// 2, 3 and 4: the saw teeth of its screenshot.
TEST_F(SceneCompressedModels, SimpleSparseAccessorShowsItsTeeth) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(PlaceCamera({120, 80, -250}, {120, 80, 0}), 0);
  const Handle model =
      LoadScaled("models/SimpleSparseAccessor/glTF/SimpleSparseAccessor.gltf", 40.0F, true);
  DrawOnce(model);
  const Picture picture = Captured(1);
  // Model point (x, y) shows at pixel (320 + (40x - 120) * 320 / 192.45,
  // 240 - (40y - 80) * 240 / 144.34) from 250 units away with a vertical field of pi/3.
  const auto pixel = [&](float x, float y) {
    const int column = static_cast<int>(std::lround(320.0 + (40.0 * x - 120.0) * 320.0 / 192.45));
    const int row = static_cast<int>(std::lround(240.0 - (40.0 * y - 80.0) * 240.0 / 144.34));
    const unsigned char* at = picture.At(column, row);
    return at[0] + at[1] + at[2];
  };
  struct Point {
    float x, y;
    bool covered;
  };
  const Point points[] = {
      {0.5F, 0.5F, true},  {5.5F, 0.5F, true},                        // the strip
      {1.0F, 1.5F, true},  {3.0F, 2.5F, true},  {5.0F, 3.5F, true},   // inside the raised teeth
      {1.0F, 2.3F, false}, {3.0F, 3.3F, false}, {5.0F, 4.3F, false},  // just above each peak
      {2.0F, 1.3F, false}, {4.0F, 1.3F, false},                       // between the teeth
  };
  for (const Point& p : points) {
    if (p.covered) {
      EXPECT_GT(pixel(p.x, p.y), 30) << p.x << ", " << p.y;
    } else {
      EXPECT_LT(pixel(p.x, p.y), 6) << p.x << ", " << p.y;
    }
  }
}

// A file of `primitives` copies of one small square's primitive.
std::string WriteManyPrimitives(const std::string& dir, std::size_t primitives) {
  const float positions[4][3] = {{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}};
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  const std::string bin = dir + "/square.bin";
  {
    std::ofstream file(bin, std::ios::binary);
    file.write(reinterpret_cast<const char*>(positions), sizeof(positions));
    file.write(reinterpret_cast<const char*>(indices), sizeof(indices));
  }
  nlohmann::json gltf = nlohmann::json::parse(R"({
    "asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
    "buffers": [{"uri": "square.bin", "byteLength": 60}],
    "bufferViews": [{"buffer": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
                  {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],
    "meshes": [{"primitives": []}]})");
  for (std::size_t i = 0; i < primitives; ++i) {
    gltf["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}, {"indices", 1}});
  }
  std::string path = dir + "/many" + std::to_string(primitives) + ".gltf";
  std::ofstream(path) << gltf.dump();
  return path;
}

TEST_F(SceneCompressedModels, AModelIsDrawnInFullOrRefusedAtLoad) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(PlaceCamera({0, 0, -100}, {0, 0, 0}), 0);
  const Handle full = LoadModel(WriteManyPrimitives(dir_, detail::kMaxModelPrimitives).c_str());
  ASSERT_GE(full, 1) << LogText();
  DrawOnce(full);
  EXPECT_GT(Captured(1).At(320, 240)[0], 0);
  const std::string over = WriteManyPrimitives(dir_, detail::kMaxModelPrimitives + 1);
  EXPECT_EQ(LoadModel(over.c_str()), -1);
  const std::string log = LogText();
  EXPECT_NE(log.find(over + ": " + detail::ReasonText(detail::Reason::kModelTooLarge)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("more than a frame's " + std::to_string(detail::kMaxModelPrimitives) +
                     " draw slots"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace game::test
