// A model file's own lights and cameras through the public calls: a small file whose light and
// camera nodes are moved, turned and scaled, loaded, placed, and the library light and camera
// checked against the transforms worked by hand; then the calls' bad arguments.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "scene_fixture.h"
#include "scene_state.h"

namespace game::test {
namespace {

// One triangle (so the file has geometry), a parent node moved by (1, 2, 3), turned a quarter
// about +y and scaled by 2, carrying a spot light one unit along its +z and a perspective camera
// one unit along its +y; a point light, a directional light pointing down and an orthographic
// camera at the root. glTF space throughout.
constexpr const char* kFixture = R"({
  "asset": {"version": "2.0"},
  "extensionsUsed": ["KHR_lights_punctual"],
  "extensionsRequired": ["KHR_lights_punctual"],
  "extensions": {"KHR_lights_punctual": {"lights": [
    {"type": "spot", "color": [1.0, 0.5, 0.25], "intensity": 4.0, "range": 10.0,
     "spot": {"innerConeAngle": 0.2, "outerConeAngle": 0.6}},
    {"type": "point", "intensity": 2.0},
    {"type": "directional", "color": [0.5, 0.5, 1.0], "intensity": 3.0},
    {"type": "lamp"}]}},
  "scene": 0,
  "scenes": [{"nodes": [0, 1, 4, 5, 6, 7, 8]}],
  "nodes": [
    {"mesh": 0},
    {"translation": [1, 2, 3], "rotation": [0, 0.70710678118654752, 0, 0.70710678118654752],
     "scale": [2, 2, 2], "children": [2, 3]},
    {"translation": [0, 0, 1], "extensions": {"KHR_lights_punctual": {"light": 0}}},
    {"translation": [0, 1, 0], "camera": 0},
    {"translation": [0, 5, 0], "extensions": {"KHR_lights_punctual": {"light": 1}}},
    {"rotation": [-0.70710678118654752, 0, 0, 0.70710678118654752],
     "extensions": {"KHR_lights_punctual": {"light": 2}}},
    {"camera": 1},
    {"extensions": {"KHR_lights_punctual": {"light": 3}}, "camera": 7},
    {"camera": 2}],
  "cameras": [
    {"type": "perspective", "perspective": {"yfov": 0.6, "znear": 0.5, "zfar": 100}},
    {"type": "orthographic", "orthographic": {"xmag": 3, "ymag": 2, "znear": 0.1, "zfar": 50}},
    {"type": "perspective", "perspective": {"yfov": 1.0, "znear": 0.25}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
  "buffers": [{"uri": "triangle.bin", "byteLength": 36}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}]
})";

class ModelLightsCameras : public SceneTest {
 protected:
  Handle LoadFixture() {
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::ofstream bin(dir_ + "/triangle.bin", std::ios::binary);
    bin.write(reinterpret_cast<const char*>(triangle), sizeof(triangle));
    bin.close();
    std::ofstream(dir_ + "/lit.gltf") << kFixture;
    const Handle model = LoadModel((dir_ + "/lit.gltf").c_str());
    EXPECT_GE(model, 1) << LogText();
    return model;
  }
};

void ExpectVector(Vector actual, Vector expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4F) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4F) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-4F) << what;
}

// view * (p, 1) of the camera's column-major view matrix.
Vector ViewOf(const float (&view)[16], Vector p) {
  return {view[0] * p.x + view[4] * p.y + view[8] * p.z + view[12],
          view[1] * p.x + view[5] * p.y + view[9] * p.z + view[13],
          view[2] * p.x + view[6] * p.y + view[10] * p.z + view[14]};
}

// Placed at scale 2 and moved by (10, 0, 0): the parent takes a point p of its own to
// (1, 2, 3) + R (2 p) with R (x, y, z) = (z, y, -x), then the library negates z, then the
// placement doubles and moves it.
TEST_F(ModelLightsCameras, LightsAndCamerasLandWhereTheirNodesAndThePlacementPutThem) {
  const Handle model = LoadFixture();
  ASSERT_GE(model, 1);
  EXPECT_NE(LogText().find("KHR_lights_punctual light 3 has no type"), std::string::npos)
      << LogText();
  EXPECT_NE(LogText().find("names camera 7, which does not exist"), std::string::npos);
  ASSERT_EQ(GetModelLightCount(model), 3);
  ASSERT_EQ(GetModelCameraCount(model), 3);
  ASSERT_EQ(SetModelScale(model, {2, 2, 2}), 0);
  ASSERT_EQ(SetModelPosition(model, {10, 0, 0}), 0);
  const detail::LightStore& lights = detail::Scene().lights;

  // Spot: at (3, 2, 3), library (3, 2, -3), placed (16, 4, -6); shining along R (0, 0, -1) =
  // (-1, 0, 0). The node's scale leaves range and intensity alone; the model's does not.
  const Handle spot = CreateLightFromModel(model, 0);
  ASSERT_GE(spot, 1) << LogText();
  const detail::LightState* s = lights.Find(spot);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, detail::LightType::kSpot);
  ExpectVector(s->position, {16, 4, -6}, "spot position");
  ExpectVector(s->direction, {-1, 0, 0}, "spot direction");
  EXPECT_FLOAT_EQ(s->range, 20.0F);
  EXPECT_FLOAT_EQ(s->attenuation[0], 0.0F);
  EXPECT_FLOAT_EQ(s->attenuation[1], 0.0F);
  EXPECT_FLOAT_EQ(s->attenuation[2], 0.25F);  // 1 / d^2 with d in the model's units
  EXPECT_FLOAT_EQ(s->outerConeAngle, 1.2F);
  EXPECT_FLOAT_EQ(s->innerConeAngle, 0.4F);
  EXPECT_FLOAT_EQ(s->falloff, 2.0F);
  EXPECT_FLOAT_EQ(s->diffuse.r, 4.0F);
  EXPECT_FLOAT_EQ(s->diffuse.g, 2.0F);
  EXPECT_FLOAT_EQ(s->diffuse.b, 1.0F);
  EXPECT_FLOAT_EQ(s->specular.g, 2.0F);
  EXPECT_FLOAT_EQ(s->ambient.r, 0.0F);
  EXPECT_TRUE(s->enabled);

  const detail::LightState* p = lights.Find(CreateLightFromModel(model, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, detail::LightType::kPoint);
  ExpectVector(p->position, {10, 10, 0}, "point position");
  EXPECT_EQ(p->range, std::numeric_limits<float>::max());  // the file gives none
  EXPECT_FLOAT_EQ(p->diffuse.b, 2.0F);

  const detail::LightState* d = lights.Find(CreateLightFromModel(model, 2));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, detail::LightType::kDirectional);
  ExpectVector(d->direction, {0, -1, 0}, "directional direction");
  EXPECT_FLOAT_EQ(d->diffuse.r, 1.5F);
  EXPECT_FLOAT_EQ(d->diffuse.b, 3.0F);

  // Camera: at (1, 4, 3), library (1, 4, -3), placed (12, 8, -6); looking along (-1, 0, 0) with
  // +y up, so +z of the world is its right.
  ASSERT_EQ(PlaceCameraFromModel(model, 0), 0) << LogText();
  const detail::CameraState& camera = detail::Scene().camera.State();
  ExpectVector(camera.eye, {12, 8, -6}, "eye");
  ExpectVector(ViewOf(camera.view, {7, 8, -6}), {0, 0, 5}, "ahead");
  ExpectVector(ViewOf(camera.view, {12, 9, -6}), {0, 1, 0}, "up");
  ExpectVector(ViewOf(camera.view, {12, 8, -5}), {1, 0, 0}, "right");
  const float focal = 1.0F / std::tan(0.3F);
  EXPECT_NEAR(camera.projection[5], -focal, 1e-5F);  // y points down in clip space
  EXPECT_NEAR(camera.projection[0], focal * 480.0F / 640.0F, 1e-5F);
  EXPECT_NEAR(camera.projection[10], 200.0F / 199.0F, 1e-5F);  // near 1, far 200
  EXPECT_NEAR(camera.projection[14], -200.0F / 199.0F, 1e-5F);

  // The orthographic camera at the root: the model's origin, looking along +z; half height 2
  // times 2, the width from the 4:3 target.
  ASSERT_EQ(PlaceCameraFromModel(model, 1), 0) << LogText();
  ExpectVector(camera.eye, {10, 0, 0}, "orthographic eye");
  ExpectVector(ViewOf(camera.view, {10, 0, 3}), {0, 0, 3}, "orthographic ahead");
  EXPECT_NEAR(camera.projection[5], -0.25F, 1e-6F);
  EXPECT_NEAR(camera.projection[0], 0.1875F, 1e-6F);
  EXPECT_NEAR(camera.projection[10], 1.0F / 99.8F, 1e-6F);  // near 0.2, far 100
  EXPECT_EQ(camera.projection[11], 0.0F);                   // no perspective divide

  // Without a far plane the depth runs to infinity: (z - near) / z, near 0.25 times 2.
  ASSERT_EQ(PlaceCameraFromModel(model, 2), 0) << LogText();
  EXPECT_NEAR(camera.projection[5], -1.0F / std::tan(0.5F), 1e-5F);
  EXPECT_EQ(camera.projection[10], 1.0F);
  EXPECT_EQ(camera.projection[11], 1.0F);
  EXPECT_EQ(camera.projection[14], -0.5F);
  // A later SetCameraNearFar keeps the file camera's field of view.
  ASSERT_EQ(SetCameraNearFar(1.0F, 10.0F), 0);
  EXPECT_NEAR(camera.projection[5], -1.0F / std::tan(0.5F), 1e-5F);

  // SelectDrawTarget puts the library's own camera back.
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  EXPECT_NE(camera.projection[11], 0.0F);
}

TEST_F(ModelLightsCameras, BadArgumentsAreRefusedWithALine) {
  const Handle model = LoadFixture();
  ASSERT_GE(model, 1);
  detail::ModelData plain;
  AddSquare(plain, 0, 0, 0, 1, {1, 1, 1, 1});
  const Handle withoutAny = Upload(plain);
  const Handle deleted = Upload(plain);
  ASSERT_EQ(DeleteModel(deleted), 0);
  EXPECT_EQ(GetModelLightCount(withoutAny), 0);
  EXPECT_EQ(GetModelCameraCount(withoutAny), 0);
  struct Case {
    const char* what;
    Handle model;
    int index;
  };
  const Case cases[] = {
      {"no handle", kInvalidHandle, 0}, {"the back buffer's handle", 0, 0},
      {"a deleted model", deleted, 0},  {"a negative index", model, -1},
      {"past the last", model, 3},      {"a model without any", withoutAny, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = LogText().size();
    EXPECT_EQ(CreateLightFromModel(c.model, c.index), kInvalidHandle);
    EXPECT_EQ(PlaceCameraFromModel(c.model, c.index), -1);
    const std::string added = LogText().substr(before);
    EXPECT_NE(added.find("CreateLightFromModel"), std::string::npos) << added;
    EXPECT_NE(added.find("PlaceCameraFromModel"), std::string::npos) << added;
  }
  for (const Handle bad : {kInvalidHandle, deleted}) {
    EXPECT_EQ(GetModelLightCount(bad), -1);
    EXPECT_EQ(GetModelCameraCount(bad), -1);
  }
}

}  // namespace
}  // namespace game::test
