// The demo's shader pair under light rigs the demo itself never makes: a spot whose fall-off band
// and edge cross the faces, a point light whose range and attenuation act within one face, and the
// degenerate cones. Drawn by the real library headless (validation layer on), compared with the
// CPU reference. The rig keeps the demo's shape: directional, spot, point at indices 0, 1, 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "box_generator.h"
#include "game/game.h"
#include "lighting_reference.h"
#include "test_files.h"

namespace game::detail {
namespace {

namespace fs = std::filesystem;

// In radians, about 14.3 degrees. The drawn model, the reference scene and the two face helpers
// share it, so they turn together.
constexpr float kModelAngle = 0.25F;
constexpr int kTolerance = 6;
constexpr int kSmoothLevels = 5;

struct LightColours {
  Color diffuse, specular, ambient;
};

// Both angles are full cone angles in radians. They go to CreateSpotLight as they are and are
// halved for the reference.
struct SpotSetup {
  Vector position, direction;
  float outerAngle, innerAngle, range, a0, a1, a2;
  LightColours colours;
};

struct PointSetup {
  Vector position;
  float range, a0, a1, a2;
  LightColours colours;
};

// One rig feeds both sides: the library draws from it and ReferenceScene converts it. The variant
// is applied only to a copy of the reference scene, never to what is drawn.
struct RigCase {
  const char* name;
  SpotSetup spot;
  PointSetup point;
  // A variant the test must be able to tell apart from the rig (it proves the probes see it).
  void (*variant)(DemoSceneState&);
};

// Zero in all three colours, for the light a rig does not exercise: it keeps its index but adds
// nothing to the picture.
constexpr LightColours kDark{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
constexpr LightColours kDimDirectional{
    {0.25F, 0.25F, 0.25F, 1}, {0, 0, 0, 0}, {0.2F, 0.2F, 0.2F, 1}};
// Not of unit length. ReferenceScene writes the same direction normalised, with -sqrt(0.5) in x
// and y, so the two must be changed together.
constexpr Vector kDirectionalDirection{-1, -1, 0};

// The model is turned by kModelAngle about y, so its +x face looks along (cos, 0, -sin) and its
// -z face along (-sin, 0, -cos).
Vector AlongPlusXFace(float distance) {
  return {distance * std::cos(kModelAngle), 0, -distance * std::sin(kModelAngle)};
}
Vector AlongMinusZFace(float distance) {
  return {-distance * std::sin(kModelAngle), 0, -distance * std::cos(kModelAngle)};
}
Vector Negated(Vector v) { return {-v.x, -v.y, -v.z}; }

// The light stands 600 from the centre, so 475 from the face, and looks straight at it. A full
// angle of 0.6 gives a circle of radius 475 * tan(0.3), about 147, and an inner angle of 0.1 one
// of about 24. The band between them therefore crosses the face, whose half width is 125. An outer
// angle of 0.45 gives about 109, which puts the cone's edge on the face itself.
SpotSetup GreenSpotOnPlusX(float outer, float inner) {
  return {AlongPlusXFace(600),
          Negated(AlongPlusXFace(1)),
          outer,
          inner,
          2000,
          1,
          0,
          0,
          {{0, 1, 0, 1}, {0.5F, 0.5F, 0.5F, 1}, {0, 0, 0, 0}}};
}
// Black, and also 1000 below the box with a range of 10, so it cannot reach the faces.
constexpr PointSetup kDarkPoint{{0, -1000, 0}, 10, 1, 0, 0, kDark};

// The reference's lights take rgb only; alpha plays no part in the lighting sums.
void SetColours(const LightColours& colours, RefLight& light) {
  auto rgb = [](Color c) { return std::array<double, 3>{c.r, c.g, c.b}; };
  light.diffuse = rgb(colours.diffuse);
  light.specular = rgb(colours.specular);
  light.ambient = rgb(colours.ambient);
}

// The reference gets a unit direction and the cosines of half angles, so the direction is divided
// by its length and the cone angles are halved here. A zero direction must not be passed in.
RefLight ToReference(const SpotSetup& setup) {
  RefLight light;
  light.type = RefLightType::kSpot;
  light.position = {setup.position.x, setup.position.y, setup.position.z};
  const double length =
      std::sqrt(setup.direction.x * setup.direction.x + setup.direction.y * setup.direction.y +
                setup.direction.z * setup.direction.z);
  light.direction = {setup.direction.x / length, setup.direction.y / length,
                     setup.direction.z / length};
  light.cosHalfOuter = std::cos(setup.outerAngle / 2.0);
  light.cosHalfInner = std::cos(setup.innerAngle / 2.0);
  light.falloff = 1;
  light.range = setup.range;
  light.a0 = setup.a0, light.a1 = setup.a1, light.a2 = setup.a2;
  SetColours(setup.colours, light);
  return light;
}

RefLight ToReference(const PointSetup& setup) {
  RefLight light;
  light.type = RefLightType::kPoint;
  light.position = {setup.position.x, setup.position.y, setup.position.z};
  light.range = setup.range;
  light.a0 = setup.a0, light.a1 = setup.a1, light.a2 = setup.a2;
  SetColours(setup.colours, light);
  return light;
}

// The directional light is written out by hand and must stay equal to kDimDirectional and
// kDirectionalDirection. The array order matches the order in which the test creates the lights.
DemoSceneState ReferenceScene(const RigCase& rig) {
  DemoSceneState scene;
  scene.modelAngle = kModelAngle;
  RefLight& directional = scene.lights[0];
  directional.type = RefLightType::kDirectional;
  directional.direction = {-std::sqrt(0.5), -std::sqrt(0.5), 0};
  directional.diffuse = {0.25, 0.25, 0.25};
  directional.specular = {0, 0, 0};
  directional.ambient = {0.2, 0.2, 0.2};
  scene.lights[1] = ToReference(rig.spot);
  scene.lights[2] = ToReference(rig.point);
  return scene;
}

// The library's counterpart of the overload above. Both read the same LightColours, so the drawn
// and the expected colours cannot drift apart.
void SetColours(Handle light, const LightColours& colours) {
  SetLightDiffuse(light, colours.diffuse);
  SetLightSpecular(light, colours.specular);
  SetLightAmbient(light, colours.ambient);
}

bool IsTileMiddle(double x, double y) {
  return BoxIsTileMiddle(static_cast<float>(x), static_cast<float>(y), 6.0F);
}

// The spot variants set both cosines to -1, a half angle of 180 degrees, so the cone no longer
// limits the light. In the fourth rig the light is 300 - 125 = 175 from the -z face, and a range
// of 205 reaches a circle of radius sqrt(205² - 175²), about 107, inside the half width of 125;
// its variant lifts that limit. In the last rig distances run from 135 at the face's centre to
// about 222 at its corners, far within the range of 2000.
const RigCase kRigs[] = {
    {"spot fall-off band across the +x face", GreenSpotOnPlusX(0.6F, 0.1F), kDarkPoint,
     [](DemoSceneState& s) { s.lights[1].cosHalfInner = s.lights[1].cosHalfOuter = -1; }},
    {"spot cone edge on the +x face, inner equal to outer", GreenSpotOnPlusX(0.45F, 0.45F),
     kDarkPoint,
     [](DemoSceneState& s) { s.lights[1].cosHalfInner = s.lights[1].cosHalfOuter = -1; }},
    {"spot inner cone wider than outer", GreenSpotOnPlusX(0.45F, 0.7F), kDarkPoint,
     [](DemoSceneState& s) { s.lights[1].cosHalfInner = s.lights[1].cosHalfOuter = -1; }},
    {"point light whose range ends within the -z face",
     {{0, 1000, 0}, {0, -1, 0}, 0.1F, 0.1F, 10, 1, 0, 0, kDark},
     {AlongMinusZFace(300),
      205,
      0.2F,
      0.004F,
      0.00002F,
      {{1, 0.6F, 0.3F, 1}, {1, 1, 1, 1}, {0.1F, 0.1F, 0.1F, 1}}},
     [](DemoSceneState& s) { s.lights[2].range = 1e6; }},
    {"point light attenuation across the -z face",
     {{0, 1000, 0}, {0, -1, 0}, 0.1F, 0.1F, 10, 1, 0, 0, kDark},
     {AlongMinusZFace(260),
      2000,
      0.0F,
      0.0F,
      0.00004F,
      {{1, 1, 1, 1}, {0.3F, 0.3F, 0.3F, 1}, {0, 0, 0, 0}}},
     [](DemoSceneState& s) { s.lights[2].a2 = 0, s.lights[2].a0 = 3.0; }},
};

// GoogleTest finds this by argument lookup and prints the rig's name in failures instead of the
// struct's raw bytes.
void PrintTo(const RigCase& rig, std::ostream* out) { *out << rig.name; }

class ShaderLights : public ::testing::TestWithParam<RigCase> {};

TEST_P(ShaderLights, MatchesTheReference) {
  const RigCase& rig = GetParam();
  // Lives across the parameter runs in one process, so each rig gets a folder of its own even
  // though the process id is the same.
  static int run = 0;
  const fs::path folder =
      fs::temp_directory_path() /
      ("shader_lights_" + std::to_string(::getpid()) + "_" + std::to_string(++run));
  fs::remove_all(folder);
  fs::create_directories(folder / "captures");
  for (const char* name : {"normal_mesh_lights_vs.spv", "normal_mesh_lights_ps.spv", kBoxGltfName,
                           kBoxBufferName, kBoxBaseColorName, kBoxNormalName}) {
    fs::copy_file(fs::path(GAME_RUN_DIR) / name, folder / name);
  }
  // The shaders and the model are loaded by bare file name, so the working folder has to hold
  // them. The old one is kept to be restored after shutdown.
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  ::setenv("LIGHTING_DEMO_HEADLESS", "1", 1);
  ::setenv("LIGHTING_DEMO_CAPTURE", (folder / "captures").c_str(), 1);
  ::setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "1", 1);

  SetWindowedMode(true);
  // Headless: no window and no single-instance lock, so nothing else can hold the start back.
  ASSERT_EQ(InitializeLibrary(), 0) << test::ReadFile((folder / "Log.txt").string());
  const Handle vertexShader = LoadVertexShader("normal_mesh_lights_vs.spv");
  const Handle pixelShader = LoadPixelShader("normal_mesh_lights_ps.spv");
  const Handle model = LoadModel(kBoxGltfName);
  EXPECT_GT(vertexShader, 0);
  EXPECT_GT(pixelShader, 0);
  EXPECT_GT(model, 0);
  SetUserShaderMode(true);
  SelectVertexShader(vertexShader);
  SelectPixelShader(pixelShader);
  // Only the rig's three lights are in the reference, so a default light left on would brighten
  // every probe.
  EnableLight(GetDefaultLight(), false);
  // Created in the order directional, spot, point, which gives the indices 0, 1, 2 that the
  // shaders and ReferenceScene share. Reordering these calls would break the match.
  const Handle directional = CreateDirectionalLight(kDirectionalDirection);
  SetColours(directional, kDimDirectional);
  const SpotSetup& s = rig.spot;
  const Handle spot = CreateSpotLight(s.position, s.direction, s.outerAngle, s.innerAngle, s.range,
                                      s.a0, s.a1, s.a2);
  SetColours(spot, s.colours);
  const PointSetup& p = rig.point;
  const Handle point = CreatePointLight(p.position, p.range, p.a0, p.a1, p.a2);
  SetColours(point, p.colours);
  EXPECT_GT(directional, 0);
  EXPECT_GT(spot, 0);
  EXPECT_GT(point, 0);
  SelectDrawTarget(kBackBuffer);
  // The camera stands on the +x and -z side, so both faces that the rigs light are in view.
  PlaceCamera({400, 200, -400}, {0, 0, 0});
  EXPECT_EQ(ProcessMessages(), 0);
  ClearDrawTarget();
  SetModelRotation(model, 0, kModelAngle, 0);
  EXPECT_EQ(DrawModel(model), 0);
  EXPECT_EQ(Present(), 0);
  // Shut down before the log and the capture are read, so the library is done with the folder by
  // then.
  ShutdownLibrary();
  // Restored before the folder may be deleted below, so the process is not left in a removed
  // directory for the next rig.
  fs::current_path(previous);

  const std::string log = test::ReadFile((folder / "Log.txt").string());
  EXPECT_EQ(log.find("validation"), std::string::npos) << log;
  PngImage image;
  std::string error;
  ASSERT_TRUE(ReadPng((folder / "captures" / "frame-0001.png").string(), image, &error)) << error;
  BoxReference box;
  ASSERT_TRUE(box.Load(folder.string(), &error)) << error;

  const DemoSceneState scene = ReferenceScene(rig);
  DemoSceneState variant = scene;
  rig.variant(variant);
  // Probes are chosen from the rig's own scene, and the variant is then evaluated at the same
  // pixels, so the two can be compared one to one.
  const std::vector<ProbePoint> probes =
      FindProbePoints(box, scene, IsTileMiddle, kBoxTilesPerSide, kSmoothLevels);
  EXPECT_GE(probes.size(), 12u);
  int telling = 0;  // probes where the variant would look different
  for (const ProbePoint& probe : probes) {
    const std::uint8_t* actual = image.Pixel(probe.column, probe.row);
    // The variant alters lights only, so the box and the point seen at this pixel stay the same.
    const std::optional<ExpectedPixel> other = box.Expect(variant, probe.column, probe.row);
    int difference = 0, variantDifference = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      difference = std::max(difference, std::abs(actual[c] - probe.expected.srgb[c]));
      variantDifference =
          std::max(variantDifference, std::abs(other->srgb[c] - probe.expected.srgb[c]));
    }
    // More than 18 levels apart. A drawn pixel within 6 of the rig's value is then at least 13
    // away from the variant's, so this probe could not have passed for both.
    if (variantDifference > 3 * kTolerance) ++telling;
    EXPECT_LE(difference, kTolerance)
        << "pixel (" << probe.column << ", " << probe.row << ") face " << probe.face << ": got "
        << int{actual[0]} << " " << int{actual[1]} << " " << int{actual[2]} << ", expected "
        << probe.expected.srgb[0] << " " << probe.expected.srgb[1] << " " << probe.expected.srgb[2];
  }
  // Without such probes, a shader that ignored the feature under test could still match
  // everywhere.
  EXPECT_GE(telling, 3) << "the rig barely shows at the probes";
  if (!HasFailure()) fs::remove_all(folder);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the first rig becomes
// spot_fall_off_band_across_the__x_face. Rig names must still differ after the replacement,
// because duplicates are rejected.
INSTANTIATE_TEST_SUITE_P(Rigs, ShaderLights, ::testing::ValuesIn(kRigs),
                         [](const ::testing::TestParamInfo<RigCase>& rigInfo) {
                           std::string name = rigInfo.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace game::detail
