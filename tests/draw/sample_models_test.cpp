// The public sample models, each drawn for what it exists to show, through the library headless
// with the library's own shader pair and the default light (travelling along (1, -1, 1): from the
// upper left, in front), read back from captured frames.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "model_loader.h"
#include "scene_fixture.h"
#include "scene_state.h"

namespace game::test {
namespace {

// The samples are a metre or two across; the reset camera sees a 640 x 480 window of world
// units at z = 0 (world (x, y, 0) at pixel (x, 480 - y)). Framed models are moved there and
// scaled uniformly to this many units across; solids smaller, as their near side comes closer.
constexpr float kFramedSize = 400.0F;
constexpr float kFramedSolidSize = 220.0F;

// Turns the model about its own centre (yaw about y, then pitch about x, radians), then centres
// its box at (320, 240, 0) and scales it so its wider side in x and y spans kFramedSize. Uniform
// scale and rotation keep normals and tangent frames valid. A mesh several nodes draw is moved
// through its node transforms: each becomes F * M * F^-1, F the framing.
void Frame(detail::ModelData& model, float yaw = 0.0F, float pitch = 0.0F,
           float size = kFramedSize) {
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0F), pitch, glm::vec3(1, 0, 0)) *
                         glm::rotate(glm::mat4(1.0F), yaw, glm::vec3(0, 1, 0));
  const auto apply = [](const glm::mat4& m, float(&v)[3], float w) {
    const glm::vec4 moved = m * glm::vec4(v[0], v[1], v[2], w);
    for (int k = 0; k < 3; ++k) v[k] = moved[k];
  };
  // f moves positions, its rotation alone directions.
  const auto change = [&](const glm::mat4& f, const glm::mat4& rotation) {
    for (detail::Vertex& v : model.vertices) {
      apply(f, v.position, 1.0F);
      apply(rotation, v.normal, 0.0F);
      apply(rotation, v.tangent, 0.0F);
      apply(rotation, v.binormal, 0.0F);
    }
    for (detail::MeshInstanceData& instance : model.instances) {
      const glm::mat4 moved = f * glm::make_mat4(instance.world) * glm::inverse(f);
      std::memcpy(instance.world, glm::value_ptr(moved), sizeof(instance.world));
    }
  };
  change(turn, turn);
  glm::vec3 lo(1e30F), hi(-1e30F);
  for (const detail::PrimitiveData& primitive : model.primitives) {
    const glm::mat4 m =
        primitive.instance < 0
            ? glm::mat4(1.0F)
            : glm::make_mat4(model.instances[static_cast<std::size_t>(primitive.instance)].world);
    for (std::uint32_t i = 0; i < primitive.indexCount; ++i) {
      const float* p = model.vertices[model.indices[primitive.firstIndex + i]].position;
      const glm::vec3 placed(m * glm::vec4(p[0], p[1], p[2], 1.0F));
      lo = glm::min(lo, placed);
      hi = glm::max(hi, placed);
    }
  }
  const float scale = size / std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const glm::mat4 fit = glm::translate(glm::mat4(1.0F), glm::vec3(320, 240, 0)) *
                        glm::scale(glm::mat4(1.0F), glm::vec3(scale)) *
                        glm::translate(glm::mat4(1.0F), -(lo + hi) / 2.0F);
  change(fit, glm::mat4(1.0F));
}

std::string SamplePath(const std::string& relative) {
  return std::string(GAME_SCENE_TEST_CORPUS_DIR) + "/models/" + relative;
}

int Brightness(const Picture& picture, int x, int y) {
  const unsigned char* p = picture.At(x, y);
  return p[0] + p[1] + p[2];
}

double MeanBrightness(const Picture& picture, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int count = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x, ++count) sum += Brightness(picture, x, y);
  }
  return count > 0 ? sum / count : 0.0;
}

// The [first, last] runs of indices whose count is non-zero.
std::vector<std::pair<int, int>> Runs(const std::vector<int>& counts) {
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int i = 0; i <= static_cast<int>(counts.size()); ++i) {
    const bool on = i < static_cast<int>(counts.size()) && counts[static_cast<std::size_t>(i)] > 0;
    if (on && start < 0) start = i;
    if (!on && start >= 0) {
      runs.emplace_back(start, i - 1);
      start = -1;
    }
  }
  return runs;
}

constexpr int kBackgroundLevel = 30;  // brightness (sum of channels) above which a pixel is lit

// Rows (top to bottom) of non-background pixels, and the columns of non-background pixels
// between rows[0] and rows[rowCount - 1].
void Grid(const Picture& picture, std::size_t rowCount, std::vector<std::pair<int, int>>& rows,
          std::vector<std::pair<int, int>>& columns) {
  std::vector<int> rowCounts(static_cast<std::size_t>(picture.height), 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (Brightness(picture, x, y) > kBackgroundLevel) ++rowCounts[static_cast<std::size_t>(y)];
    }
  }
  rows = Runs(rowCounts);
  if (rows.size() < rowCount) return;
  rows.resize(rowCount);
  std::vector<int> columnCounts(static_cast<std::size_t>(picture.width), 0);
  for (int y = rows.front().first; y <= rows.back().second; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (Brightness(picture, x, y) > kBackgroundLevel) ++columnCounts[static_cast<std::size_t>(x)];
    }
  }
  columns = Runs(columnCounts);
}

// Which way a cell's shading falls: mean brightness of its left half minus its right half, and
// of its top half minus its bottom half, over the inner part of the cell (the sphere or its map).
struct Shading {
  double leftMinusRight = 0;
  double topMinusBottom = 0;
};

Shading CellShading(const Picture& picture, std::pair<int, int> columns, std::pair<int, int> rows) {
  const int cx = (columns.first + columns.second) / 2;
  const int cy = (rows.first + rows.second) / 2;
  const int r = (columns.second - columns.first) / 4;  // inside the bump, clear of its rim
  Shading s;
  s.leftMinusRight = MeanBrightness(picture, cx - r, cy - r, cx - 2, cy + r) -
                     MeanBrightness(picture, cx + 2, cy - r, cx + r, cy + r);
  s.topMinusBottom = MeanBrightness(picture, cx - r, cy - r, cx + r, cy - 2) -
                     MeanBrightness(picture, cx - r, cy + 2, cx + r, cy + r);
  return s;
}

class SampleModels : public SceneTest {
 protected:
  // GAME_KEEP_FRAMES=<folder> keeps each test's captures there, named after the test, to be
  // looked at beside the models' screenshots.
  void TearDown() override {
    const char* keep = std::getenv("GAME_KEEP_FRAMES");
    if (keep != nullptr) {
      const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
      for (int frame = 1; frame <= 4; ++frame) {
        const std::string from = dir_ + "/frame-000" + std::to_string(frame) + ".png";
        std::error_code error;
        std::filesystem::copy_file(
            from, std::string(keep) + "/" + test + "-" + std::to_string(frame) + ".png",
            std::filesystem::copy_options::overwrite_existing, error);
      }
    }
    SceneTest::TearDown();
  }

  // The sample loaded as it is; fails the test when it does not load.
  detail::ModelData Load(const std::string& relative) {
    detail::ModelData data;
    const detail::Status status = detail::LoadModelData(SamplePath(relative).c_str(), data);
    EXPECT_EQ(status.reason, detail::Reason::kNone) << relative << ": " << status.detail;
    return data;
  }

  // The sample with text edits made to its JSON, read with its files from its own folder.
  detail::ModelData LoadEdited(const std::string& relative,
                               const std::vector<std::pair<std::string, std::string>>& edits) {
    const std::string path = SamplePath(relative);
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto& [from, to] : edits) {
      std::size_t at = 0;
      int replaced = 0;
      while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
        ++replaced;
      }
      EXPECT_GT(replaced, 0) << from;
    }
    detail::ModelData data;
    const std::string folder = path.substr(0, path.rfind('/'));
    const detail::Status status = detail::LoadModelDataFromMemory(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), folder.c_str(), data);
    EXPECT_EQ(status.reason, detail::Reason::kNone) << relative << ": " << status.detail;
    return data;
  }

  // Frame number `frame`: the model framed and drawn.
  Picture Draw(detail::ModelData data, int frame, float yaw = 0.0F, float pitch = 0.0F,
               float size = kFramedSize) {
    Frame(data, yaw, pitch, size);
    DrawFrame(Upload(data));
    return Captured(frame);
  }
};

// Every cell pair of the test is real geometry (left) beside a flat quad whose normal map shows
// the same bumps (right), each row's uvs turned another way. The file has no tangents: the
// generated frames must make every mapped cell shade like its geometry, lit from the upper left.
TEST_F(SampleModels, NormalTangentTestMapsShadeLikeTheGeometry) {
  detail::ModelData model = Load("NormalTangentTest/glTF/NormalTangentTest.gltf");
  // The third column is a smooth metal, whose only light is a pin-point highlight: drawn as a
  // rough dielectric, every cell shows which way its normals face.
  for (detail::MaterialData& material : model.materials) {
    material.metallicRoughnessTexture.image = -1;
    material.metallic = 0.0F;
    material.roughness = 1.0F;
  }
  const Picture picture = Draw(model, 1);
  std::vector<std::pair<int, int>> rows, columns;
  Grid(picture, 5, rows, columns);
  ASSERT_EQ(rows.size(), 5u);
  ASSERT_EQ(columns.size(), 6u) << "three pairs of cells a row";
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t pair = 0; pair < 3; ++pair) {
      const Shading geometry = CellShading(picture, columns[pair * 2], rows[row]);
      const Shading mapped = CellShading(picture, columns[pair * 2 + 1], rows[row]);
      // The light comes from the upper left: the geometry says so first.
      ASSERT_GT(geometry.leftMinusRight, 20.0) << "row " << row << " pair " << pair;
      ASSERT_GT(geometry.topMinusBottom, 20.0) << "row " << row << " pair " << pair;
      EXPECT_GT(mapped.leftMinusRight, geometry.leftMinusRight * 0.5)
          << "row " << row << " pair " << pair;
      EXPECT_GT(mapped.topMinusBottom, geometry.topMinusBottom * 0.5)
          << "row " << row << " pair " << pair;
    }
  }
}

// The mirror test's file supplies tangents (w = -1 in its mirrored columns). The frame drawn
// with them and the frame drawn with tangents generated in their place must be the same picture.
TEST_F(SampleModels, GeneratedTangentsDrawLikeTheMirrorTestsOwn) {
  const std::string file = "NormalTangentMirrorTest/glTF/NormalTangentMirrorTest.gltf";
  const Picture supplied = Draw(Load(file), 1);
  const Picture generated = Draw(LoadEdited(file, {{"\"TANGENT\"", "\"_UNUSED_TANGENT\""}}), 2);
  int lit = 0;
  int different = 0;
  for (int y = 0; y < supplied.height; ++y) {
    for (int x = 0; x < supplied.width; ++x) {
      if (Brightness(supplied, x, y) > kBackgroundLevel) ++lit;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(supplied.At(x, y)[c] - generated.At(x, y)[c]) > 12) {
          ++different;
          break;
        }
      }
    }
  }
  EXPECT_GT(lit, 30000);
  // A wrong handedness in a mirrored column turns its bumps into dents: thousands of pixels.
  EXPECT_LT(different, lit / 200) << different << " of " << lit << " pixels differ";
}

// The quadrants' colours in the template, where glTF's uv origin (the image's top left) puts
// them; a mirrored or upside-down reading swaps them.
TEST_F(SampleModels, TextureCoordinateTestIsNotMirrored) {
  const Picture picture = Draw(Load("TextureCoordinateTest/glTF/TextureCoordinateTest.gltf"), 1);
  struct Quadrant {
    const char* name;
    int x, y;
    bool red, green, blue;  // which channels are strong
  };
  // The model spans -1.2 to 1.2 in x and y: quadrant centres at +-0.7, framed at 400 / 2.4.
  const Quadrant quadrants[] = {{"top left: yellow", 203, 123, true, true, false},
                                {"top right: orange", 437, 123, true, false, false},
                                {"bottom left: blue", 203, 357, false, false, true},
                                {"bottom right: green", 437, 357, false, true, false}};
  for (const Quadrant& q : quadrants) {
    const unsigned char* p = picture.At(q.x, q.y);
    EXPECT_EQ(p[0] > 150, q.red) << q.name << " " << int{p[0]};
    EXPECT_EQ(p[1] > 150, q.green) << q.name << " " << int{p[1]};
    EXPECT_EQ(p[2] > 150, q.blue) << q.name << " " << int{p[2]};
  }
}

// One model in three containers (separate files, one GLB, data URIs): the same picture to the
// pixel, and a textured one.
TEST_F(SampleModels, BoxTexturedIsTheSameInEveryContainer) {
  const char* files[] = {"BoxTextured/glTF/BoxTextured.gltf",
                         "BoxTextured/glTF-Binary/BoxTextured.glb",
                         "BoxTextured/glTF-Embedded/BoxTextured.gltf"};
  std::vector<Picture> pictures;
  pictures.reserve(3);
  for (int i = 0; i < 3; ++i)
    pictures.push_back(Draw(Load(files[i]), i + 1, 0.6F, -0.5F, kFramedSolidSize));
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(pictures[static_cast<std::size_t>(i)].rgb, pictures[0].rgb) << files[i];
  }
  // The texture shows: many distinct colours, not one flat shade per face.
  std::vector<int> seen;
  for (int y = 100; y < 380; y += 3) {
    for (int x = 160; x < 480; x += 3) {
      const unsigned char* p = pictures[0].At(x, y);
      seen.push_back((p[0] / 16) * 256 + (p[1] / 16) * 16 + p[2] / 16);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 40);
}

// The top row's checkmarks are drawn with a texture that also holds an X in the other two
// channels; COLOR_0 (red, green, blue) zeroes those channels out. Drawn with white vertex
// colours in place of the file's, the X marks must show, which proves the check sees them.
TEST_F(SampleModels, VertexColorTestZeroesTheOtherChannels) {
  detail::ModelData data = Load("VertexColorTest/glTF/VertexColorTest.gltf");
  detail::ModelData white = data;
  for (detail::Vertex& v : white.vertices) std::fill(std::begin(v.color), std::end(v.color), 1.0F);
  const Picture colored = Draw(data, 1);
  const Picture uncolored = Draw(white, 2);
  struct Cell {
    const char* name;
    int channel, x0, x1;
  };
  const Cell cells[] = {{"red", 0, 165, 225}, {"green", 1, 275, 330}, {"blue", 2, 395, 445}};
  for (const Cell& cell : cells) {
    const auto count = [&](const Picture& picture, int& own, int& other) {
      own = other = 0;
      for (int y = 162; y < 215; ++y) {
        for (int x = cell.x0; x < cell.x1; ++x) {
          const unsigned char* p = picture.At(x, y);
          if (p[cell.channel] > 150) ++own;
          for (int c = 0; c < 3; ++c) {
            if (c != cell.channel && p[c] > 80) {
              ++other;
              break;
            }
          }
        }
      }
    };
    int own = 0, other = 0;
    count(colored, own, other);
    EXPECT_GT(own, 800) << cell.name << ": the checkmark";
    EXPECT_LT(other, 20) << cell.name << ": the X of the other channels";
    count(uncolored, own, other);
    EXPECT_GT(other, 200) << cell.name << ": without vertex colours the X shows";
  }
}

// Every corner of the box has its own vertex colour: the faces are not one colour.
TEST_F(SampleModels, BoxVertexColorsAreColoured) {
  const Picture picture =
      Draw(Load("BoxVertexColors/glTF/BoxVertexColors.gltf"), 1, 0.6F, -0.5F, kFramedSolidSize);
  int lo[3] = {255, 255, 255};
  int hi[3] = {0, 0, 0};
  int saturated = 0;
  for (int y = 120; y < 360; y += 4) {
    for (int x = 200; x < 440; x += 4) {
      const unsigned char* p = picture.At(x, y);
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min<int>(lo[c], p[c]);
        hi[c] = std::max<int>(hi[c], p[c]);
      }
      const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      if (spread > 60) ++saturated;
    }
  }
  for (int c = 0; c < 3; ++c) EXPECT_GT(hi[c] - lo[c], 80) << "channel " << c;
  EXPECT_GT(saturated, 300);
}

// A double-sided plane lying flat (its front faces up): seen from below it must be there, and
// lit by a light from below (its back face lit with the flipped normal), not by one from above.
TEST_F(SampleModels, TwoSidedPlaneIsSeenAndLitFromBelow) {
  const detail::ModelData data = Load("TwoSidedPlane/glTF/TwoSidedPlane.gltf");
  ASSERT_FALSE(data.materials.empty());
  EXPECT_TRUE(data.materials[0].doubleSided);
  detail::ModelData framed = data;
  Frame(framed, 0.0F, 0.0F);  // 400 units across, at y = 240
  const Handle model = Upload(framed);
  ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
  const Handle fromAbove = CreateDirectionalLight({0.2F, -1.0F, 0.3F});
  const Handle fromBelow = CreateDirectionalLight({0.2F, 1.0F, 0.3F});
  ASSERT_GE(fromAbove, 1);
  ASSERT_GE(fromBelow, 1);
  // No ambient part: a face the light does not reach is black.
  for (const Handle light : {fromAbove, fromBelow}) {
    ASSERT_EQ(SetLightAmbient(light, {0, 0, 0, 1}), 0);
  }
  const auto drawFrom = [&](float eyeY, bool above) {
    ASSERT_EQ(EnableLight(fromAbove, above), 0);
    ASSERT_EQ(EnableLight(fromBelow, !above), 0);
    ASSERT_EQ(PlaceCamera({320, 240 + eyeY, -500}, {320, 240, 0}), 0);
    DrawFrame(model);
  };
  drawFrom(-400, false);  // 1: below, lit from below
  drawFrom(-400, true);   // 2: below, lit from above
  drawFrom(400, true);    // 3: above, lit from above
  const double belowLitBelow = MeanBrightness(Captured(1), 270, 200, 370, 280);
  const double belowLitAbove = MeanBrightness(Captured(2), 270, 200, 370, 280);
  const double aboveLitAbove = MeanBrightness(Captured(3), 270, 200, 370, 280);
  EXPECT_GT(belowLitBelow, 150.0);
  EXPECT_GT(aboveLitAbove, 150.0);
  // Lit from above, the underside faces away from the light. Lit with its unflipped normal it
  // would show the reverse: dark from below when the light is below.
  EXPECT_LT(belowLitAbove, belowLitBelow * 0.25);
}

// Offset, rotation and scale of KHR_texture_transform, where the model's own markers say: the top
// row shows the U, V and UV colours (yellow when the offset is missing), the rotated arrow points
// down to the green marker (a missing rotation points it elsewhere, a reversed one at the red
// marker), the scaled arrow's clamped border fills the rest of its quad.
TEST_F(SampleModels, TextureTransformTestShowsItsGreenMarkers) {
  const Picture picture = Draw(Load("TextureTransformTest/glTF/TextureTransformTest.gltf"), 1);
  const auto expectColour = [&](int x, int y, int r, int g, int b, const char* what) {
    const unsigned char* p = picture.At(x, y);
    EXPECT_NEAR(p[0], r, 40) << what;
    EXPECT_NEAR(p[1], g, 40) << what;
    EXPECT_NEAR(p[2], b, 40) << what;
  };
  expectColour(135, 130, 0, 184, 0, "offset u: green");
  expectColour(273, 130, 0, 0, 184, "offset v: blue");
  expectColour(410, 130, 0, 184, 184, "offset uv: cyan");
  expectColour(160, 330, 0, 0, 0, "rotation: the arrow's shaft towards the green marker");
  expectColour(228, 300, 244, 244, 244, "rotation: nothing towards the red marker");
  expectColour(300, 290, 0, 0, 0, "scale: the arrow");
  expectColour(370, 250, 214, 214, 214, "scale: the clamped grey border");
}

// The texture of the emissive slot reads the second set: the logo there lies elsewhere than the
// same texture read through the first set would put it.
TEST_F(SampleModels, MultiUVTestReadsBothSets) {
  const detail::ModelData data = Load("MultiUVTest/glTF/MultiUVTest.gltf");
  ASSERT_FALSE(data.materials.empty());
  EXPECT_EQ(data.materials[0].baseColorTexture.texCoord, 0u);
  EXPECT_EQ(data.materials[0].emissiveTexture.texCoord, 1u);
  detail::ModelData firstSetOnly = data;
  for (detail::MaterialData& m : firstSetOnly.materials) m.emissiveTexture.texCoord = 0;
  const Picture both = Draw(data, 1, 0.6F, -0.5F, kFramedSolidSize);
  const Picture first = Draw(firstSetOnly, 2, 0.6F, -0.5F, kFramedSolidSize);
  // The logo is green on black: where it lies the face is greener than its base colour alone.
  int greenBoth = 0, greenFirst = 0, differ = 0;
  for (int y = 40; y < 440; y += 2) {
    for (int x = 120; x < 520; x += 2) {
      const unsigned char* a = both.At(x, y);
      const unsigned char* b = first.At(x, y);
      if (a[1] > a[0] + 40 && a[1] > a[2] + 40) ++greenBoth;
      if (b[1] > b[0] + 40 && b[1] > b[2] + 40) ++greenFirst;
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60) ++differ;
    }
  }
  EXPECT_GT(greenBoth, 100);
  EXPECT_GT(differ, 400);
}

}  // namespace
}  // namespace game::test
