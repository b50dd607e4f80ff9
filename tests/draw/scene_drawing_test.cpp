// Drawing through the public operations, headless, read back from captured frames.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "fixture_values.h"
#include "lighting_reference.h"
#include "pbr_reference.h"
#include "scene_fixture.h"
#include "scene_state.h"

namespace game::test {
namespace {

class SceneDrawing : public SceneTest {};

TEST_F(SceneDrawing, ResetCameraPutsWorldPointsOnPredictedPixels) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  // After the reset, world (x, y, 0) shows at pixel (x, 480 - y): y up, nothing mirrored.
  detail::ModelData data;
  AddSquare(data, 100, 400, 0, 6, kRed);
  AddSquare(data, 500, 100, 0, 6, kGreen);
  AddSquare(data, 320, 240, 0, 6, kBlue);
  DrawFrame(Upload(data));
  const Picture picture = Captured(1);
  ExpectPixel(picture, 100, 80, kRed);
  ExpectPixel(picture, 500, 380, kGreen);
  ExpectPixel(picture, 320, 240, kBlue);
  // The edges of a marker sit where the prediction puts them, to the pixel.
  ExpectPixel(picture, 95, 80, kRed);
  ExpectPixel(picture, 93, 80, kBlack);
  ExpectPixel(picture, 100, 85, kRed);
  ExpectPixel(picture, 100, 87, kBlack);
  // Where a mirrored or upside-down camera would have put them: nothing.
  ExpectPixel(picture, 100, 400, kBlack);
  ExpectPixel(picture, 540, 80, kBlack);
  ExpectPixel(picture, 500, 100, kBlack);
}

// A line primitive (glTF's line modes) is drawn one pixel wide between its two ends, beside the
// triangles of the same model.
TEST_F(SceneDrawing, LinesAreDrawnOnePixelWide) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData data;
  AddSquare(data, 100, 400, 0, 6, kRed);
  detail::MaterialData material;
  material.baseColor[1] = 1.0F;  // white, then green only
  material.baseColor[0] = material.baseColor[2] = 0.0F;
  data.materials.push_back(material);
  const auto first = static_cast<std::uint32_t>(data.vertices.size());
  for (const float x : {200.0F, 440.0F}) {
    detail::Vertex vertex{};
    vertex.position[0] = x;
    vertex.position[1] = 240.5F;  // the middle of pixel row 239
    vertex.normal[2] = -1.0F;
    vertex.tangent[0] = 1.0F;
    vertex.binormal[1] = 1.0F;
    data.vertices.push_back(vertex);
  }
  detail::PrimitiveData line;
  line.firstIndex = static_cast<std::uint32_t>(data.indices.size());
  line.indexCount = 2;
  line.material = static_cast<std::uint32_t>(data.materials.size() - 1);
  line.lines = true;
  data.indices.insert(data.indices.end(), {first, first + 1});
  data.primitives.push_back(line);
  DrawFrame(Upload(data));
  const Picture picture = Captured(1);
  ExpectPixel(picture, 100, 80, kRed);
  for (const int x : {210, 320, 430}) {
    ExpectPixel(picture, x, 239, kGreen);
    ExpectPixel(picture, x, 237, kBlack);
    ExpectPixel(picture, x, 241, kBlack);
  }
  ExpectPixel(picture, 190, 239, kBlack);  // before its first end
  ExpectPixel(picture, 450, 239, kBlack);  // past its last
}

// POINTS primitives through the library's own pair: one pixel each, in the base colour times the
// vertex colour, unlit (a point has no surface). A user vertex shader that does not write
// gl_PointSize has its draw refused, one line naming the shader, nothing sent to the device.
TEST_F(SceneDrawing, PointsAreDrawnOnePixelEachOrRefusedWithoutPointSize) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData data;
  AddSquare(data, 100, 400, 0, 6, kRed);
  data.materials.back().unlit = true;
  detail::MaterialData material;
  material.baseColor[0] = 0.0F;  // cyan, then the vertex colour picks from it
  material.unlit = true;
  data.materials.push_back(material);
  struct Marked {
    float x, y;  // pixel centres: the point lands on pixel (x - 0.5, 480 - y - 0.5)
    float color[4];
    Color seen;
  };
  const Marked marked[] = {
      {200.5F, 240.5F, {1, 1, 1, 1}, kCyan},
      {320.5F, 100.5F, {1, 0, 1, 1}, kBlue},
      {431.5F, 300.5F, {1, 1, 0, 1}, kGreen},
  };
  detail::PrimitiveData points;
  points.firstIndex = static_cast<std::uint32_t>(data.indices.size());
  points.indexCount = 3;
  points.material = static_cast<std::uint32_t>(data.materials.size() - 1);
  points.points = true;
  for (const Marked& m : marked) {
    detail::Vertex vertex{};
    vertex.position[0] = m.x;
    vertex.position[1] = m.y;
    vertex.tangent[0] = 1.0F;
    vertex.binormal[1] = 1.0F;
    std::memcpy(vertex.color, m.color, sizeof(vertex.color));
    data.indices.push_back(static_cast<std::uint32_t>(data.vertices.size()));
    data.vertices.push_back(vertex);
  }
  data.primitives.push_back(points);
  const Handle model = Upload(data);
  DrawFrame(model);
  const Picture picture = Captured(1);
  ExpectPixel(picture, 100, 80, kRed);  // the triangles beside them
  for (const Marked& m : marked) {
    const int x = static_cast<int>(m.x);
    const int y = 480 - 1 - static_cast<int>(m.y);
    ExpectPixel(picture, x, y, m.seen);
    for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
      ExpectPixel(picture, x + dx, y + dy, kBlack);  // one pixel, no more
    }
  }

  UseTestShaders("flat.vert", "flat.frag");  // flat.vert writes gl_Position only
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(DrawModel(model), -1);
  EXPECT_EQ(DrawModel(model), -1);
  ASSERT_EQ(Present(), 0);
  const std::string log = LogText();
  const std::string line =
      "flat.vert.spv: vertex shader does not write gl_PointSize, which drawing POINTS primitives "
      "needs";
  const std::size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "written once: " << log;
}

TEST_F(SceneDrawing, PlacedCameraLooksAtItsTargetWithYUp) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(PlaceCamera({400, 200, -400}, {0, 0, 0}), 0);
  detail::ModelData data;
  AddSquare(data, 0, 0, 0, 4, kRed);
  AddSquare(data, 0, 60, 0, 4, kGreen);  // straight above the target
  // Along the camera's right, (1, 0, 1) / sqrt 2 in a left-handed world seen from there.
  AddSquare(data, 60, 0, 60, 4, kBlue);
  DrawFrame(Upload(data));
  const Picture picture = Captured(1);
  ExpectPixel(picture, 320, 240, kRed);
  bool greenAbove = false;
  for (int y = 0; y < 240; ++y) {
    if (picture.At(320, y)[1] > 200 && picture.At(320, y)[0] < 50) greenAbove = true;
  }
  EXPECT_TRUE(greenAbove) << "the marker above the target is not above the centre";
  bool blueRight = false;
  for (int x = 330; x < 640; ++x) {
    if (picture.At(x, 240)[2] > 200 && picture.At(x, 240)[0] < 50) blueRight = true;
  }
  EXPECT_TRUE(blueRight) << "the marker on the camera's right is not right of the centre";
}

TEST_F(SceneDrawing, OutsideFacesOfAClosedBoxShowAndInsideFacesAreCulled) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  const Color faces[6] = {kRed, kGreen, kBlue, kYellow, kMagenta, kCyan};
  detail::ModelData outside;
  AddBox(outside, 320, 240, 0, 50, faces);
  DrawFrame(Upload(outside));
  // From the reset camera (on -z, looking along +z) the -z face is the one in front.
  ExpectPixel(Captured(1), 320, 240, kRed);

  // Seen from inside, every face of a closed box is a back face: nothing is drawn.
  detail::ModelData around;
  const float eyeZ = -ResetCameraDistance();
  AddBox(around, 320, 240, eyeZ, 30, faces);
  DrawFrame(Upload(around));
  const Picture inside = Captured(2);
  ExpectPixel(inside, 320, 240, kBlack);
  ExpectPixel(inside, 10, 10, kBlack);
}

TEST_F(SceneDrawing, NearerSurfacesHideFartherOnesWhateverTheDrawOrder) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 20, kRed);      // near, drawn first
  AddSquare(data, 320, 240, 100, 60, kGreen);  // far and larger, drawn second
  DrawFrame(Upload(data));
  const Picture picture = Captured(1);
  ExpectPixel(picture, 320, 240, kRed);
  ExpectPixel(picture, 320 + 40, 240, kGreen);
}

TEST_F(SceneDrawing, ShadersSeeEnabledLightsInTypeThenCreationOrder) {
  UseTestShaders("flat.vert", "light_probe.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData fullScreen;
  AddSquare(fullScreen, 320, 240, 0, 320, kWhite);
  const Handle model = Upload(fullScreen);
  auto bandColor = [](const Picture& picture, int band) { return picture.At(band * 80 + 40, 240); };
  auto expectBands = [&](const Picture& picture, std::initializer_list<Color> colors) {
    int band = 0;
    for (const Color& color : colors) {
      SCOPED_TRACE(band);
      ExpectPixel(picture, band * 80 + 40, 240, color);
      ++band;
    }
    for (; band < 8; ++band)
      EXPECT_EQ(bandColor(picture, band)[0] + bandColor(picture, band)[1], 0);
  };

  ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
  const Handle point = CreatePointLight({0, 0, 0}, 1000, 0.86F, 0, 0);
  const Handle directional = CreateDirectionalLight({-1, -1, 0});
  const Handle spot = CreateSpotLight({0, 0, 0}, {0, -1, 0}, 0.7F, 0.6F, 1000, 0.4F, 0.0016F, 0);
  ASSERT_EQ(SetLightDiffuse(point, kGreen), 0);
  ASSERT_EQ(SetLightDiffuse(directional, kRed), 0);
  ASSERT_EQ(SetLightDiffuse(spot, kBlue), 0);
  DrawFrame(model);
  expectBands(Captured(1), {kRed, kBlue, kGreen});

  // The records the shaders read, field by field.
  const detail::FrameBlock* block = detail::Scene().rings.LatestFrameBlock();
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->lightCount[0], 3);
  EXPECT_EQ(block->lights[0].type[0], detail::kLightTypeDirectional);
  EXPECT_FLOAT_EQ(block->lights[0].direction[0], -1.0F / std::sqrt(2.0F));
  EXPECT_FLOAT_EQ(block->lights[0].direction[1], -1.0F / std::sqrt(2.0F));
  EXPECT_EQ(block->lights[1].type[0], detail::kLightTypeSpot);
  EXPECT_FLOAT_EQ(block->lights[1].spot[0], std::cos(0.3F));
  EXPECT_FLOAT_EQ(block->lights[1].spot[1], std::cos(0.35F));
  EXPECT_FLOAT_EQ(block->lights[1].spot[2], 1.0F);
  EXPECT_FLOAT_EQ(block->lights[1].attenuation[1], 0.0016F);
  EXPECT_FLOAT_EQ(block->lights[1].attenuation[3], 1000.0F);
  EXPECT_FLOAT_EQ(block->lights[1].ambient[0], 0.33F);
  EXPECT_EQ(block->lights[2].type[0], detail::kLightTypePoint);
  EXPECT_FLOAT_EQ(block->lights[2].attenuation[0], 0.86F);

  // Delete the spot, add a directional light, bring the default light back: the default light
  // was created first, so it leads; the new directional follows the older one.
  ASSERT_EQ(DeleteLight(spot), 0);
  const Handle second = CreateDirectionalLight({0, 0, 1});
  ASSERT_EQ(SetLightDiffuse(second, kYellow), 0);
  ASSERT_EQ(EnableLight(GetDefaultLight(), true), 0);
  DrawFrame(model);
  expectBands(Captured(2), {kWhite, kRed, kYellow, kGreen});

  // A light changed between two draws of one frame: the second draw sees the change.
  detail::ModelData left;
  AddSquare(left, 160, 240, 0, 160, kWhite);
  detail::ModelData right;
  AddSquare(right, 480, 240, 0, 160, kWhite);
  const Handle leftModel = Upload(left);
  const Handle rightModel = Upload(right);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(leftModel), 0);
  ASSERT_EQ(SetLightDiffuse(directional, kCyan), 0);
  ASSERT_EQ(DrawModel(rightModel), 0);
  ASSERT_EQ(Present(), 0);
  const Picture changed = Captured(3);
  ExpectPixel(changed, 1 * 80 + 40, 240, kRed);
  ExpectPixel(changed, 5 * 80 + 40, 240, kBlack);  // band 5 is past the four lights
}

// Light changes made between two draws of one frame: the left square is drawn with two
// directional lights, then one of them goes, then the right square is drawn. Each square must show
// what the CPU model computes for the lights it was drawn with.
TEST_F(SceneDrawing, LightGoneBetweenTwoDrawsOfAFrameIsGoneForTheLaterDraw) {
  struct Case {
    const char* what;
    std::function<int(Handle)> removeLight;
    bool handleLives;
  };
  const Case cases[] = {
      {"deleted", [](Handle light) { return DeleteLight(light); }, false},
      {"disabled", [](Handle light) { return EnableLight(light, false); }, true},
  };
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
  const Color base{0.9F, 0.8F, 0.7F, 1.0F};
  detail::ModelData left;
  AddSquare(left, 160, 240, 0, 100, base);
  detail::ModelData right;
  AddSquare(right, 480, 240, 0, 100, base);
  const Handle leftModel = Upload(left);
  const Handle rightModel = Upload(right);

  detail::RefLight front;  // straight onto the squares, which face -z
  front.direction = {0, 0, 1};
  front.diffuse = {0.5, 0.2, 0.1};
  front.ambient = {0.05, 0.05, 0.05};
  detail::RefLight slanted;
  const double third = 1.0 / std::sqrt(3.0);
  slanted.direction = {third, -third, third};
  slanted.diffuse = {0.1, 0.6, 0.3};
  slanted.ambient = {0.1, 0.0, 0.2};
  auto create = [](const detail::RefLight& light) {
    const Handle handle = CreateDirectionalLight({static_cast<float>(light.direction.x),
                                                  static_cast<float>(light.direction.y),
                                                  static_cast<float>(light.direction.z)});
    auto color = [](const std::array<double, 3>& c) {
      return Color{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1};
    };
    EXPECT_EQ(SetLightDiffuse(handle, color(light.diffuse)), 0);
    EXPECT_EQ(SetLightAmbient(handle, color(light.ambient)), 0);
    return handle;
  };
  auto expected = [&](std::initializer_list<const detail::RefLight*> lights) {
    std::vector<detail::RefLight> seen;
    for (const detail::RefLight* light : lights) seen.push_back(*light);
    // The squares' material is glTF's default: metallic 1, roughness 1.
    detail::RefPbrMaterial material;
    material.baseColor = {base.r, base.g, base.b};
    const std::array<double, 3> shaded =
        detail::ShadePbrReference(material, seen, {320, 240, 0}, {0, 0, -1}, {0, 0, -1});
    return Color{static_cast<float>(shaded[0]), static_cast<float>(shaded[1]),
                 static_cast<float>(shaded[2]), 1};
  };

  int frame = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Handle kept = create(front);
    const Handle removed = create(slanted);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawModel(leftModel), 0);
    ASSERT_EQ(test.removeLight(removed), 0);
    ASSERT_EQ(DrawModel(rightModel), 0);
    ASSERT_EQ(Present(), 0);
    const Picture picture = Captured(++frame);
    ExpectPixel(picture, 160, 240, expected({&front, &slanted}));
    ExpectPixel(picture, 480, 240, expected({&front}));
    ASSERT_EQ(DeleteLight(kept), 0);
    if (test.handleLives) {
      ASSERT_EQ(DeleteLight(removed), 0);
    }
  }
}

TEST_F(SceneDrawing, CameraPlacedBetweenTwoDrawsOfAFrameViewsTheLaterDraw) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData first;
  AddSquare(first, 100, 400, 0, 6, kRed);
  detail::ModelData second;
  AddSquare(second, 320, 240, 0, 6, kGreen);
  const Handle firstModel = Upload(first);
  const Handle secondModel = Upload(second);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(firstModel), 0);
  // The reset view moved 100 units along -x: every world point shows 100 pixels further right.
  const float distance = ResetCameraDistance();
  ASSERT_EQ(PlaceCamera({220, 240, -distance}, {220, 240, 0}), 0);
  ASSERT_EQ(DrawModel(secondModel), 0);
  ASSERT_EQ(Present(), 0);
  const Picture picture = Captured(1);
  ExpectPixel(picture, 100, 80, kRed);     // drawn with the reset camera
  ExpectPixel(picture, 420, 240, kGreen);  // drawn with the placed one
  ExpectPixel(picture, 320, 240, kBlack);  // where the reset camera would show it
}

TEST_F(SceneDrawing, SelectingTheDrawTargetResetsACameraPlacedBeforeIt) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(PlaceCamera({400, 200, -400}, {0, 0, 0}), 0);
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData data;
  AddSquare(data, 100, 400, 0, 6, kRed);
  AddSquare(data, 0, 0, 0, 6, kGreen);  // at the placed camera's target
  DrawFrame(Upload(data));
  const Picture picture = Captured(1);
  ExpectPixel(picture, 100, 80, kRed);
  ExpectPixel(picture, 320, 240, kBlack);
}

// One model drawn twice in a frame, turned between the draws: the first draw stays where the
// unrotated model is, the second lands where rotating about x, then y, then z puts it. The
// matrices are those of the y rotation the demo's frames pin down, for every axis.
TEST_F(SceneDrawing, RotationBetweenTwoDrawsOfAFrameTurnsTheLaterDrawAboutEachAxis) {
  struct Case {
    const char* what;
    float x, y, z;
  };
  const Case cases[] = {
      {"about x", 0.5F, 0, 0},
      {"about y", 0, 0.5F, 0},
      {"about z", 0, 0, 0.5F},
      {"about all three", 0.3F, 0.5F, 0.7F},
  };
  using Point = std::array<double, 3>;
  auto aboutX = [](Point p, double a) {
    return Point{p[0], std::cos(a) * p[1] - std::sin(a) * p[2],
                 std::sin(a) * p[1] + std::cos(a) * p[2]};
  };
  auto aboutY = [](Point p, double a) {
    return Point{std::cos(a) * p[0] + std::sin(a) * p[2], p[1],
                 -std::sin(a) * p[0] + std::cos(a) * p[2]};
  };
  auto aboutZ = [](Point p, double a) {
    return Point{std::cos(a) * p[0] - std::sin(a) * p[1], std::sin(a) * p[0] + std::cos(a) * p[1],
                 p[2]};
  };
  // The camera at (0, 0, -300) looks along +z at the origin with the reset projection.
  const double focal = ResetCameraDistance<double>();
  auto pixel = [&](Point p) {
    const double depth = p[2] + 300.0;
    return std::array<int, 2>{static_cast<int>(std::lround(320.0 + p[0] * focal / depth)),
                              static_cast<int>(std::lround(240.0 - p[1] * focal / depth))};
  };
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(PlaceCamera({0, 0, -300}, {0, 0, 0}), 0);
  const Point marker{100, 100, 0};
  detail::ModelData data;
  AddSquare(data, static_cast<float>(marker[0]), static_cast<float>(marker[1]),
            static_cast<float>(marker[2]), 4, kRed);
  const Handle model = Upload(data);
  int frame = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(SetModelRotation(model, 0, 0, 0), 0);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawModel(model), 0);
    ASSERT_EQ(SetModelRotation(model, test.x, test.y, test.z), 0);
    ASSERT_EQ(DrawModel(model), 0);
    ASSERT_EQ(Present(), 0);
    const Picture picture = Captured(++frame);
    const auto still = pixel(marker);
    const auto turned = pixel(aboutZ(aboutY(aboutX(marker, test.x), test.y), test.z));
    // The same turn the other way round, and in the opposite order of axes.
    const auto reversed = pixel(aboutZ(aboutY(aboutX(marker, -test.x), -test.y), -test.z));
    const auto reordered = pixel(aboutX(aboutY(aboutZ(marker, test.z), test.y), test.x));
    ExpectPixel(picture, still[0], still[1], kRed);
    ExpectPixel(picture, turned[0], turned[1], kRed);
    ExpectPixel(picture, reversed[0], reversed[1], kBlack);
    if (reordered != turned) ExpectPixel(picture, reordered[0], reordered[1], kBlack);
  }
}

TEST_F(SceneDrawing, SecondClearInAFrameAlsoClearsDepth) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData nearSquare;
  AddSquare(nearSquare, 320, 240, 0, 60, kRed);
  detail::ModelData farSquare;
  AddSquare(farSquare, 320, 240, 200, 30, kGreen);
  const Handle nearModel = Upload(nearSquare);
  const Handle farModel = Upload(farSquare);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(nearModel), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  // Behind where the near square was: shown only if the clear forgot its depth.
  ASSERT_EQ(DrawModel(farModel), 0);
  ASSERT_EQ(Present(), 0);
  const Picture picture = Captured(1);
  ExpectPixel(picture, 320, 240, kGreen);
  ExpectPixel(picture, 320 + 50, 240, kBlack);  // the near square's colour is cleared too
}

TEST_F(SceneDrawing, LibraryShadersLightAPixelAsTheCpuComputesIt) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
  const Color base{0.8F, 0.6F, 0.4F, 1.0F};
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 100, base);
  data.materials.back().metallic = 0.0F;
  data.materials.back().roughness = 0.5F;
  const Handle model = Upload(data);

  // A directional light from the upper left front and a point light 100 units in front.
  const Handle directional = CreateDirectionalLight({1, -1, 1});
  ASSERT_EQ(SetLightDiffuse(directional, {0.7F, 0.5F, 0.3F, 1}), 0);
  ASSERT_EQ(SetLightAmbient(directional, {0.05F, 0.05F, 0.05F, 1}), 0);
  const Handle point = CreatePointLight({320, 240, -100}, 1000, 1.0F, 0.002F, 0);
  ASSERT_EQ(SetLightDiffuse(point, {0.2F, 0.3F, 0.4F, 1}), 0);
  ASSERT_EQ(SetLightAmbient(point, {0.1F, 0.0F, 0.1F, 1}), 0);
  DrawFrame(model);

  // A rough-ish dielectric: both the diffuse and the specular lobe show. The square faces -z and
  // the eye looks straight at its centre.
  detail::RefPbrMaterial material;
  material.baseColor = {base.r, base.g, base.b};
  material.metallic = 0.0;
  material.roughness = 0.5;
  detail::RefLight directionalRef;
  const double third = 1.0 / std::sqrt(3.0);
  directionalRef.direction = {third, -third, third};
  directionalRef.diffuse = {0.7, 0.5, 0.3};
  directionalRef.ambient = {0.05, 0.05, 0.05};
  detail::RefLight pointRef;
  pointRef.type = detail::RefLightType::kPoint;
  pointRef.position = {320, 240, -100};
  pointRef.range = 1000;
  pointRef.a0 = 1.0;
  pointRef.a1 = 0.002;
  pointRef.a2 = 0.0;
  pointRef.diffuse = {0.2, 0.3, 0.4};
  pointRef.ambient = {0.1, 0.0, 0.1};
  const std::array<double, 3> shaded = detail::ShadePbrReference(
      material, {directionalRef, pointRef}, {320, 240, 0}, {0, 0, -1}, {0, 0, -1});
  const Color expected{static_cast<float>(shaded[0]), static_cast<float>(shaded[1]),
                       static_cast<float>(shaded[2]), 1};
  ExpectPixel(Captured(1), 320, 240, expected);
}

TEST_F(SceneDrawing, PipelinesAreBuiltOncePerShaderPair) {
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle model = Upload(data);
  for (int frame = 0; frame < 3; ++frame) DrawFrame(model);
  EXPECT_EQ(PipelineCreations(), 1u);  // the library's own pair

  // The library's pair loaded again as user shaders: other modules, so another pipeline.
  UseTestShaders("mesh.vert", "mesh.frag");
  for (int frame = 0; frame < 3; ++frame) DrawFrame(model);
  EXPECT_EQ(PipelineCreations(), 2u);

  // Clearing the pixel stage falls back to the library's own fragment shader: a third pair.
  ASSERT_EQ(SelectPixelShader(0), 0);
  for (int frame = 0; frame < 2; ++frame) DrawFrame(model);
  EXPECT_EQ(PipelineCreations(), 3u);
  // User-shader mode off: the library's pair again, already built.
  ASSERT_EQ(SetUserShaderMode(false), 0);
  DrawFrame(model);
  EXPECT_EQ(PipelineCreations(), 3u);
  // The same lighting through all four pipelines.
  const Picture first = Captured(1);
  for (int frame : {4, 7, 8}) {
    const Picture later = Captured(frame);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(later.At(320, 240)[c], first.At(320, 240)[c]) << frame;
  }
  EXPECT_GT(first.At(320, 240)[0], 0);
}

TEST_F(SceneDrawing, PairsWhoseStagesDoNotFitAreRefused) {
  // flat.vert writes nothing the library's own pixel shader reads.
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectPixelShader(0), 0);
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle model = Upload(data);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawModel(model), -1);
    ASSERT_EQ(Present(), 0);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("graphics pipeline (" + TestShader("flat.vert") +
                     " + library pixel shader): the shader pair's stages do not fit together"),
            std::string::npos)
      << log;
  ExpectPixel(Captured(3), 320, 240, kBlack);
}

// A pair the driver cannot build a pipeline for (the creation failed behind the seam): its draws
// are refused, one line names both files, the reason and the driver's result, and the pair is not
// built again at every draw.
TEST_F(SceneDrawing, APairWhosePipelineFailsToBuildIsRefusedOnceAndNotRetried) {
  UseTestShaders("flat.vert", "flat.frag");
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle model = Upload(data);
  FailPipelineCreations(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawModel(model), -1);
    ASSERT_EQ(Present(), 0);
  }
  EXPECT_EQ(PipelineCreations(), 1u) << "the refused pair was built again";
  const std::string log = LogText();
  const std::string line = "graphics pipeline (" + TestShader("flat.vert") + " + " +
                           TestShader("flat.frag") +
                           "): graphics pipeline could not be created "
                           "(VK_ERROR_OUT_OF_DEVICE_MEMORY)";
  const std::size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "written once: " << log;
  EXPECT_EQ(log.find("DrawModel: "), std::string::npos) << "one line for the failure: " << log;
  ExpectPixel(Captured(3), 320, 240, kBlack);
}

// A size asked after start-up reaches the camera as the target is remade, before any draw: the
// projection takes the new aspect (x scale = y scale * height / width).
TEST_F(SceneDrawing, TheCameraFollowsAResizedTargetBeforeAnyDraw) {
  const detail::Camera& camera = detail::Scene().camera;
  const auto aspectSeen = [&] {
    const float* projection = camera.State().projection;
    return std::fabs(projection[5] / projection[0]);
  };
  EXPECT_NEAR(aspectSeen(), 640.0F / 480.0F, 1e-5F);
  const std::uint64_t version = camera.Version();
  ASSERT_EQ(SetWindowSize(800, 400), 0);
  EXPECT_NEAR(aspectSeen(), 2.0F, 1e-5F);
  EXPECT_GT(camera.Version(), version);
  ASSERT_EQ(SetWindowSize(400, 200), 0);  // the same aspect: the projection stays
  EXPECT_NEAR(aspectSeen(), 2.0F, 1e-5F);
  ASSERT_EQ(SetWindowSize(640, 480), 0);
  EXPECT_NEAR(aspectSeen(), 640.0F / 480.0F, 1e-5F);
}

// Every frame here is captured, so each has finished before the next deletion: what this shows is
// that drawing goes on whole around the deletions; SceneInFlight races them against the device.
TEST_F(SceneDrawing, DrawingGoesOnAcrossDeletionsOfWhatEarlierFramesUsed) {
  UseTestShaders("mesh.vert", "mesh.frag");
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle first = Upload(data);
  DrawFrame(first);
  ASSERT_EQ(DeleteModel(first), 0);
  const Handle shader = LoadPixelShader(TestShader("mesh.frag").c_str());
  ASSERT_EQ(SelectPixelShader(shader), 0);
  const Handle second = Upload(data);
  DrawFrame(second);
  ASSERT_EQ(DeleteShader(shader), 0);  // deselects it: the library's own stage draws next
  DrawFrame(second);
  DrawFrame(second);
  EXPECT_EQ(DrawModel(first), -1);
  for (int frame = 1; frame <= 4; ++frame) EXPECT_GT(Captured(frame).At(320, 240)[0], 0) << frame;
  // The validation layer (TearDown) reports any object destroyed while a frame still used it.
}

// No frame is captured until the deletions are done: presenting a captured frame waits for the
// device, which would let an object destroyed at once look safe. Here frames 1 and 2 are still on
// the device when what they use is deleted, and the validation layer (TearDown) reports any
// object destroyed while a submitted or recording command buffer still uses it.
class SceneInFlight : public SceneDrawing {
 protected:
  SceneInFlight() { captureFrames_ = "4,5"; }
};

TEST_F(SceneInFlight, ObjectsDeletedWhileFramesAreInFlightAreSafe) {
  UseTestShaders("mesh.vert", "mesh.frag");
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle first = Upload(data);
  DrawFrame(first);                  // frame 1, not waited for
  ASSERT_EQ(DeleteModel(first), 0);  // its buffers, images and sets are still in use
  const Handle shader = LoadPixelShader(TestShader("mesh.frag").c_str());
  ASSERT_EQ(SelectPixelShader(shader), 0);
  const Handle second = Upload(data);
  DrawFrame(second);                   // frame 2 builds and binds the new pair's pipeline
  ASSERT_EQ(DeleteShader(shader), 0);  // module and pipeline, with frame 2 in flight
  DrawFrame(second);                   // frame 3: the library's own pixel stage again
  ASSERT_EQ(ClearDrawTarget(), 0);     // frame 4
  ASSERT_EQ(DrawModel(second), 0);
  ASSERT_EQ(DeleteModel(second), 0);  // recorded into the open frame, not yet submitted
  ASSERT_EQ(Present(), 0);
  const Handle third = Upload(data);
  DrawFrame(third);  // frame 5
  EXPECT_EQ(DrawModel(first), -1);
  EXPECT_EQ(DrawModel(second), -1);
  for (int frame : {4, 5}) EXPECT_GT(Captured(frame).At(320, 240)[0], 0) << frame;
  // Frame 4's slot has not come round again: what was deleted in it still waits.
  EXPECT_GT(detail::Scene().retire.Pending(), 0u);
}

// Frames follow each other without waiting for the device: while frame k is recorded, frame k - 1
// may still be read. Every FrameBlock and DrawBlock that frame k - 1 bound must still hold what it
// held when that frame was submitted, whatever frame k writes (a new light colour and a new turn
// of the model for each draw, two draws a frame).
TEST_F(SceneInFlight, AFramesUniformSliceIsNotWrittenWhileTheDeviceMayReadIt) {
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kWhite);  // one primitive: one DrawBlock per draw
  const Handle model = Upload(data);
  const Handle light = GetDefaultLight();
  using FrameBytes = std::array<unsigned char, sizeof(detail::FrameBlock)>;
  using DrawBytes = std::array<unsigned char, sizeof(detail::DrawBlock)>;
  struct Bound {
    const unsigned char* frameBlock = nullptr;
    const unsigned char* drawBlock = nullptr;
    FrameBytes frameHeld{};
    DrawBytes drawHeld{};
  };
  auto take = [](const unsigned char* frameBlock, const unsigned char* drawBlock) {
    Bound bound{frameBlock, drawBlock};
    std::memcpy(bound.frameHeld.data(), frameBlock, bound.frameHeld.size());
    std::memcpy(bound.drawHeld.data(), drawBlock, bound.drawHeld.size());
    return bound;
  };
  const detail::FrameRings& rings = detail::Scene().rings;
  Bound previous[2];
  for (int frame = 1; frame <= 8; ++frame) {
    SCOPED_TRACE(frame);
    Bound current[2];
    ASSERT_EQ(ClearDrawTarget(), 0);
    for (int draw = 0; draw < 2; ++draw) {
      const float step = static_cast<float>(frame * 2 + draw) / 20.0F;
      ASSERT_EQ(SetLightDiffuse(light, {step, 1.0F - step, 0.5F, 1.0F}), 0);
      ASSERT_EQ(SetModelRotation(model, 0, 0, step), 0);
      ASSERT_EQ(DrawModel(model), 0);
      const auto* frameBlock = reinterpret_cast<const unsigned char*>(rings.LatestFrameBlock());
      ASSERT_NE(frameBlock, nullptr);
      ASSERT_NE(rings.LatestDrawBlocks(), nullptr);
      current[draw] = take(frameBlock, rings.LatestDrawBlocks());
    }
    for (const Bound& earlier : previous) {
      if (earlier.frameBlock == nullptr) continue;
      const Bound now = take(earlier.frameBlock, earlier.drawBlock);
      EXPECT_TRUE(now.frameHeld == earlier.frameHeld)
          << "a FrameBlock the previous frame bound was overwritten";
      EXPECT_TRUE(now.drawHeld == earlier.drawHeld)
          << "a DrawBlock the previous frame bound was overwritten";
    }
    ASSERT_EQ(Present(), 0);
    previous[0] = current[0];
    previous[1] = current[1];
  }
}

TEST_F(SceneDrawing, DrawsBeyondTheFramesCapacityAreRefusedOnceLogged) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  // A model of kMaxDrawsPerFrame / 4 parts fills a frame's draw ring in four draws.
  detail::ModelData data;
  constexpr std::uint32_t kParts = detail::kMaxDrawsPerFrame / 4;
  for (std::uint32_t i = 0; i < kParts; ++i) {
    const std::uint32_t column = i % 64;
    const std::uint32_t row = i / 64;
    AddSquare(data, static_cast<float>(10 + column * 10), static_cast<float>(10 + row * 10), 0, 2,
              kRed);
  }
  const Handle model = Upload(data);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    for (int draw = 0; draw < 4; ++draw) EXPECT_EQ(DrawModel(model), 0) << draw;
    EXPECT_EQ(DrawModel(model), -1);
    EXPECT_EQ(DrawModel(model), -1);
    ASSERT_EQ(Present(), 0);
  }
  const std::string log = LogText();
  const std::size_t first = log.find("DrawModel: no free slot left");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("DrawModel: no free slot left", first + 1), std::string::npos) << log;
  ExpectPixel(Captured(2), 10, 470, kRed);  // the next frame has its room again
}

TEST_F(SceneDrawing, LoadedGltfModelsDrawWithTheirTextures) {
  struct Case {
    const char* file;
    Vector eye;
  };
  const Case cases[] = {
      // These models are a few units across; the reset projection's near plane is D/10 (about 42
      // units) away, so the camera stands just beyond it.
      {"models/Box-embedded/Box.gltf", {0.0F, 20.0F, -40.0F}},
      {"models/Cube-gltf/Cube.gltf", {20.0F, 10.0F, -40.0F}},
      {"models/ClearCoatTest-gltf/ClearCoatTest.gltf", {0.0F, 0.0F, -50.0F}},
  };
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  int frame = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string path = std::string(GAME_SCENE_TEST_CORPUS_DIR) + "/" + test.file;
    const Handle model = LoadModel(path.c_str());
    ASSERT_GE(model, 1) << LogText();
    ASSERT_EQ(PlaceCamera(test.eye, {0, 0, 0}), 0);
    ASSERT_EQ(SetModelRotation(model, 0.1F, 0.2F, 0.3F), 0);
    DrawFrame(model);
    ++frame;
    const Picture picture = Captured(frame);
    int lit = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const unsigned char* pixel = picture.At(x, y);
        if (pixel[0] + pixel[1] + pixel[2] > 30) ++lit;
      }
    }
    EXPECT_GT(lit, 40) << "the model covers too few pixels";
    EXPECT_LT(lit, 640 * 480 / 2) << "the model should not cover the whole frame";
    EXPECT_EQ(DeleteModel(model), 0);
  }
}

// The pair loaded last is built on a worker while a model loads: the first draw with it finds
// the pipeline there; a second load with the pair already built builds nothing more.
TEST_F(SceneDrawing, ThePairLoadedLastIsBuiltWhileAModelLoads) {
  const std::uint32_t before = PipelineCreations();
  const Handle vertex = LoadVertexShader(TestShader("mesh.vert").c_str());
  const Handle pixel = LoadPixelShader(TestShader("mesh.frag").c_str());
  ASSERT_GE(vertex, 1) << LogText();
  ASSERT_GE(pixel, 1) << LogText();
  EXPECT_EQ(PipelineCreations(), before) << "loading shaders alone builds nothing";
  const std::string path =
      std::string(GAME_SCENE_TEST_CORPUS_DIR) + "/models/Box-embedded/Box.gltf";
  const Handle model = LoadModel(path.c_str());
  ASSERT_GE(model, 1) << LogText();
  EXPECT_EQ(PipelineCreations(), before + 1) << "the pair was not built during the load";
  const Handle again = LoadModel(path.c_str());
  ASSERT_GE(again, 1) << LogText();
  EXPECT_EQ(PipelineCreations(), before + 1) << "a built pair was built again";

  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(SetUserShaderMode(true), 0);
  ASSERT_EQ(SelectVertexShader(vertex), 0);
  ASSERT_EQ(SelectPixelShader(pixel), 0);
  ASSERT_EQ(PlaceCamera({0.0F, 20.0F, -40.0F}, {0, 0, 0}), 0);
  DrawFrame(model);
  EXPECT_EQ(PipelineCreations(), before + 1) << "the first draw built its own";
  const Picture picture = Captured(1);
  int lit = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = picture.At(x, y);
      if (p[0] + p[1] + p[2] > 30) ++lit;
    }
  }
  EXPECT_GT(lit, 40) << "the prebuilt pipeline drew nothing";
}

}  // namespace
}  // namespace game::test
