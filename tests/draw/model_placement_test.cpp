// Placing a model (scale, rotation, position), asking for its bounds, and the camera's near and
// far planes, through the public operations, headless, read back from captured frames.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixture_values.h"
#include "log.h"
#include "model_loader.h"
#include "pbr_reference.h"
#include "scene_fixture.h"
#include "scene_state.h"

namespace game::test {
namespace {

using detail::Reason;

const float kResetDistance = ResetCameraDistance();

struct Pixel {
  int x;
  int y;
};

Pixel ResetCameraPixel(float x, float y, float z) {
  const float perspective = kResetDistance / (z + kResetDistance);
  return {static_cast<int>(std::lround(320.0F + (x - 320.0F) * perspective)),
          static_cast<int>(std::lround(240.0F - (y - 240.0F) * perspective))};
}

// T * Rz * Ry * Rx * S applied to p, written out independently of the library's matrices.
void Place(const float (&p)[3], Vector scale, const float (&angles)[3], Vector position,
           float (&out)[3]) {
  float v[3] = {p[0] * scale.x, p[1] * scale.y, p[2] * scale.z};
  const float cx = std::cos(angles[0]), sx = std::sin(angles[0]);
  const float cy = std::cos(angles[1]), sy = std::sin(angles[1]);
  const float cz = std::cos(angles[2]), sz = std::sin(angles[2]);
  float t[3] = {v[0], cx * v[1] - sx * v[2], sx * v[1] + cx * v[2]};  // about x
  v[0] = cy * t[0] + sy * t[2];                                       // about y
  v[1] = t[1];
  v[2] = -sy * t[0] + cy * t[2];
  t[0] = cz * v[0] - sz * v[1];  // about z
  t[1] = sz * v[0] + cz * v[1];
  t[2] = v[2];
  out[0] = t[0] + position.x;
  out[1] = t[1] + position.y;
  out[2] = t[2] + position.z;
}

class ModelPlacement : public SceneTest {};

TEST_F(ModelPlacement, PointsOfAScaledTurnedMovedModelLandOnTheirPredictedPixels) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  // Six markers on the model's own axes. The scale is different along each axis and the turn is
  // about all three, so scaling after turning, or turning in another order, moves them elsewhere.
  struct Marker {
    float local[3];
    Color color;
  };
  const Marker markers[] = {
      {{1, 0, 0}, kRed},     {{-1, 0, 0}, kGreen},  {{0, 1, 0}, kBlue},
      {{0, -1, 0}, kYellow}, {{0, 0, 1}, kMagenta}, {{0, 0, -1}, kCyan},
  };
  detail::ModelData data;
  for (const Marker& marker : markers) {
    AddSquare(data, marker.local[0], marker.local[1], marker.local[2], 0.12F, marker.color);
  }
  const Handle model = Upload(data);
  const Vector scale{70, 110, 40};
  const float angles[3] = {0.25F, -0.35F, 0.6F};
  const Vector position{300, 260, 80};
  ASSERT_EQ(SetModelScale(model, scale), 0);
  ASSERT_EQ(SetModelRotation(model, angles[0], angles[1], angles[2]), 0);
  ASSERT_EQ(SetModelPosition(model, position), 0);
  DrawFrame(model);

  // The calls in another order give the same placement: each sets its own part.
  ASSERT_EQ(SetModelPosition(model, position), 0);
  ASSERT_EQ(SetModelRotation(model, angles[0], angles[1], angles[2]), 0);
  ASSERT_EQ(SetModelScale(model, scale), 0);
  DrawFrame(model);

  for (int frame = 1; frame <= 2; ++frame) {
    const Picture picture = Captured(frame);
    for (const Marker& marker : markers) {
      float world[3];
      Place(marker.local, scale, angles, position, world);
      const Pixel at = ResetCameraPixel(world[0], world[1], world[2]);
      SCOPED_TRACE(testing::Message() << "frame " << frame << ", marker at (" << marker.local[0]
                                      << ", " << marker.local[1] << ", " << marker.local[2]
                                      << ") predicted at " << at.x << ", " << at.y);
      ExpectPixel(picture, at.x, at.y, marker.color);
    }
  }
  // Scale applied after the turn would put the +x marker here instead: nothing is there.
  float rotatedFirst[3];
  Place(markers[0].local, {1, 1, 1}, angles, {0, 0, 0}, rotatedFirst);
  const Pixel wrong = ResetCameraPixel(rotatedFirst[0] * scale.x + position.x,
                                       rotatedFirst[1] * scale.y + position.y,
                                       rotatedFirst[2] * scale.z + position.z);
  ExpectPixel(Captured(1), wrong.x, wrong.y, kBlack);
}

TEST_F(ModelPlacement, BadArgumentsAreRefusedAndChangeNothing) {
  detail::ModelData data;
  AddSquare(data, 0, 0, 0, 1, kRed);
  const Handle model = Upload(data);
  ASSERT_EQ(SetModelScale(model, {2, 3, 4}), 0);
  ASSERT_EQ(SetModelPosition(model, {5, 6, 7}), 0);
  const detail::ModelObject* object = detail::Scene().models.Find(model);
  ASSERT_NE(object, nullptr);
  float worldBefore[16];
  std::memcpy(worldBefore, object->world, sizeof(worldBefore));
  const detail::CameraState cameraBefore = detail::Scene().camera.State();

  struct Case {
    const char* what;
    int (*call)(Handle model);
  };
  const Case cases[] = {
      {"zero scale",
       [](Handle m) {
         return SetModelScale(m, {1, 0, 1});
       }},
      {"negative scale",
       [](Handle m) {
         return SetModelScale(m, {1, 1, -1});
       }},
      {"negative zero scale",
       [](Handle m) {
         return SetModelScale(m, {-0.0F, 1, 1});
       }},
      {"NaN scale",
       [](Handle m) {
         return SetModelScale(m, {NAN, 1, 1});
       }},
      {"infinite scale",
       [](Handle m) {
         return SetModelScale(m, {1, INFINITY, 1});
       }},
      {"NaN position",
       [](Handle m) {
         return SetModelPosition(m, {0, 0, NAN});
       }},
      {"infinite position",
       [](Handle m) {
         return SetModelPosition(m, {-INFINITY, 0, 0});
       }},
      {"NaN rotation", [](Handle m) { return SetModelRotation(m, 0, NAN, 0); }},
      {"bounds without min",
       [](Handle m) {
         Vector max{};
         return GetModelBounds(m, nullptr, &max);
       }},
      {"bounds without max",
       [](Handle m) {
         Vector min{};
         return GetModelBounds(m, &min, nullptr);
       }},
      {"sphere without centre",
       [](Handle m) {
         float radius = 0;
         return GetModelBoundingSphere(m, nullptr, &radius);
       }},
      {"sphere without radius",
       [](Handle m) {
         Vector centre{};
         return GetModelBoundingSphere(m, &centre, nullptr);
       }},
      {"near zero", [](Handle) { return SetCameraNearFar(0, 10); }},
      {"near negative", [](Handle) { return SetCameraNearFar(-1, 10); }},
      {"near equal to far", [](Handle) { return SetCameraNearFar(3, 3); }},
      {"near beyond far", [](Handle) { return SetCameraNearFar(4, 3); }},
      {"NaN near", [](Handle) { return SetCameraNearFar(NAN, 3); }},
      {"infinite far", [](Handle) { return SetCameraNearFar(1, INFINITY); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    detail::ClearLastFailure();
    EXPECT_EQ(c.call(model), -1);
    EXPECT_EQ(detail::LastFailure(), Reason::kBadArgument);
  }
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(object->world[i], worldBefore[i]) << "world element " << i;
    EXPECT_EQ(detail::Scene().camera.State().projection[i], cameraBefore.projection[i]);
  }

  // Before start-up and after shut-down every one of them is refused too.
  ASSERT_EQ(ShutdownLibrary(), 0);
  Vector min{}, max{}, centre{};
  float radius = 0;
  EXPECT_EQ(SetModelScale(model, {1, 1, 1}), -1);
  EXPECT_EQ(SetModelPosition(model, {0, 0, 0}), -1);
  EXPECT_EQ(GetModelBounds(model, &min, &max), -1);
  EXPECT_EQ(GetModelBoundingSphere(model, &centre, &radius), -1);
  EXPECT_EQ(SetCameraNearFar(1, 10), -1);
  ASSERT_EQ(InitializeLibrary(), 0) << LogText();
}

TEST_F(ModelPlacement, NearAndFarPlanesClipAndTheDrawTargetResetsThem) {
  UseTestShaders("flat.vert", "flat.frag");
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 40, kRed);  // kResetDistance (415.7) in front of the eye
  const Handle model = Upload(data);
  struct Case {
    float nearPlane;
    float farPlane;
    bool shows;
  };
  const Case cases[] = {
      {400, 430, true},    // the square between the planes
      {420, 1000, false},  // nearer than the near plane
      {100, 410, false},   // beyond the far plane
      {1, 100000, true},
  };
  int frame = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(SetCameraNearFar(c.nearPlane, c.farPlane), 0);
    DrawFrame(model);
    ++frame;
    SCOPED_TRACE(testing::Message() << "near " << c.nearPlane << ", far " << c.farPlane);
    ExpectPixel(Captured(frame), 320, 240, c.shows ? kRed : kBlack);
    // The field of view stays: the square's edges do not move.
    if (c.shows) {
      ExpectPixel(Captured(frame), 320 + 38, 240, kRed);
      ExpectPixel(Captured(frame), 320 + 42, 240, kBlack);
    }
  }
  ASSERT_EQ(SetCameraNearFar(420, 1000), 0);
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);  // back to near D / 10, far D + 20000
  DrawFrame(model);
  ExpectPixel(Captured(frame + 1), 320, 240, kRed);
}

// A normal must stay at right angles to its surface under a scale that is not uniform: a tilted
// face, stretched along y, lit head-on along its stretched normal, is fully lit only when the
// normal went through the inverse transpose rather than the scale itself.
TEST_F(ModelPlacement, StretchedModelIsLitAlongItsStretchedNormal) {
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
  // The face spans x and (0, 1, 1) in model space; its normal (0, 1, -1) / sqrt 2 faces the
  // camera (on -z) and up.
  detail::ModelData data;
  data.materials.push_back(detail::MaterialData{});
  data.materials.back().metallic = 0.0F;  // a rough white dielectric: about n . l
  const float corners[4][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, 1}, {-1, 1, 1}};
  for (const auto& corner : corners) {
    detail::Vertex v{};
    std::memcpy(v.position, corner, sizeof(v.position));
    const float n[3] = {0, 1.0F / std::sqrt(2.0F), -1.0F / std::sqrt(2.0F)};
    std::memcpy(v.normal, n, sizeof(v.normal));
    v.tangent[0] = 1;
    v.binormal[1] = 1.0F / std::sqrt(2.0F);
    v.binormal[2] = 1.0F / std::sqrt(2.0F);
    data.vertices.push_back(v);
  }
  // Clockwise as seen from the camera in front (on -z), as the loader leaves outside faces.
  data.indices = {0, 3, 2, 0, 2, 1};
  data.primitives.push_back({0, 6, 0});
  const Handle model = Upload(data);
  // Stretched three times along y, the face spans (0, 3, 1): its normal is (0, 1, -3) / sqrt 10.
  ASSERT_EQ(SetModelScale(model, {60, 180, 60}), 0);
  ASSERT_EQ(SetModelPosition(model, {320, 240, 0}), 0);
  const float root10 = std::sqrt(10.0F);
  const Handle light = CreateDirectionalLight({0, -1.0F / root10, 3.0F / root10});
  ASSERT_GE(light, 1);
  ASSERT_EQ(SetLightAmbient(light, {0, 0, 0, 0}), 0);
  DrawFrame(model);
  // Carried by the scale itself the normal would be along (0, 3, -1): lit at cos = 0.6.
  detail::RefPbrMaterial material;
  material.metallic = 0.0;
  detail::RefLight reference;
  reference.direction = {0, -1 / std::sqrt(10.0), 3 / std::sqrt(10.0)};
  reference.ambient = {0, 0, 0};
  const std::array<double, 3> shaded =
      detail::ShadePbrReference(material, {reference}, {320, 240, 0},
                                {0, 1 / std::sqrt(10.0), -3 / std::sqrt(10.0)}, {0, 0, -1});
  ExpectPixel(Captured(1), 320, 240,
              {static_cast<float>(shaded[0]), static_cast<float>(shaded[1]),
               static_cast<float>(shaded[2]), 1},
              3);
}

TEST_F(ModelPlacement, LoadedModelReportsTheBoundsOfItsVerticesWhateverItsPlacement) {
  const std::string file = std::string(GAME_SCENE_TEST_CORPUS_DIR) + "/models/Duck/glTF/Duck.gltf";
  detail::ModelData data;
  ASSERT_EQ(detail::LoadModelData(file.c_str(), data).reason, Reason::kNone);
  const detail::ModelBounds expected = detail::ComputeBounds(data);
  const Handle model = LoadModel(file.c_str());
  ASSERT_GE(model, 1) << LogText();
  for (int placed = 0; placed < 2; ++placed) {
    SCOPED_TRACE(placed ? "scaled, turned and moved" : "as loaded");
    Vector min{}, max{}, centre{};
    float radius = 0;
    ASSERT_EQ(GetModelBounds(model, &min, &max), 0);
    ASSERT_EQ(GetModelBoundingSphere(model, &centre, &radius), 0);
    EXPECT_EQ(min.x, expected.min.x);
    EXPECT_EQ(min.y, expected.min.y);
    EXPECT_EQ(min.z, expected.min.z);
    EXPECT_EQ(max.x, expected.max.x);
    EXPECT_EQ(max.y, expected.max.y);
    EXPECT_EQ(max.z, expected.max.z);
    EXPECT_EQ(centre.x, expected.centre.x);
    EXPECT_EQ(centre.y, expected.centre.y);
    EXPECT_EQ(centre.z, expected.centre.z);
    EXPECT_EQ(radius, expected.radius);
    // The duck is about 1.6 x 1.6 x 1 units, in metres as glTF has them.
    EXPECT_GT(radius, 0.5F);
    EXPECT_LT(radius, 2.0F);
    ASSERT_EQ(SetModelScale(model, {3, 4, 5}), 0);
    ASSERT_EQ(SetModelRotation(model, 1, 2, 3), 0);
    ASSERT_EQ(SetModelPosition(model, {10, 20, 30}), 0);
  }
}

}  // namespace
}  // namespace game::test
