// The CPU reference the frame tests trust: the lighting formulas on hand-worked cases, the
// guards, the demo's scene and camera conventions, and the box as read back from its files.
#include "lighting_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "box_generator.h"

namespace game::detail {
namespace {

// The colours stay at RefLight's defaults. The worked cases depend on them: an unattenuated light
// that meets the surface head on gives diffuse 1, specular 1 and ambient 0.33.
RefLight PointLightAt(Vec3d position, double a0, double a1, double a2, double range) {
  RefLight light;
  light.type = RefLightType::kPoint;
  light.position = position;
  light.a0 = a0;
  light.a1 = a1;
  light.a2 = a2;
  light.range = range;
  return light;
}

// Hangs on the y axis and points straight down. With a0 = 1, a1 = a2 = 0 and a huge range,
// attenuation is 1 and only the cone shapes the result. The cone is given as cosines, so a
// narrower inner cone has the larger value: cos(0.3) = 0.955 against cos(0.35) = 0.939.
RefLight SpotDown(double height, double cosHalfInner, double cosHalfOuter, double falloff) {
  RefLight light = PointLightAt({0, height, 0}, 1, 0, 0, 1e6);
  light.type = RefLightType::kSpot;
  light.direction = {0, -1, 0};
  light.cosHalfInner = cosHalfInner;
  light.cosHalfOuter = cosHalfOuter;
  light.falloff = falloff;
  return light;
}

// Serves both as the surface normal and as the direction to an eye straight overhead.
const Vec3d kUp{0, 1, 0};

// Each row puts one light over a surface that faces up and compares the three sums with values
// worked out without the code under test.
TEST(LightingReference, WorkedCases) {
  const double kHalfSqrt2 = std::sqrt(0.5);
  struct Case {
    const char* name;
    RefLight light;
    Vec3d surface;
    Vec3d toEye;
    double power;
    double diffuse, specular, ambient;  // worked by hand, first channel
  };
  // These three lights keep RefLight's default type, which the rows below take to be directional.
  RefLight overhead;
  overhead.direction = {0, -1, 0};
  RefLight slanted;
  slanted.direction = {-kHalfSqrt2, -kHalfSqrt2, 0};
  // Shines upwards, against the back of the surface. Diffuse and specular must drop to 0, while
  // ambient does not depend on the angle and stays.
  RefLight behind;
  behind.direction = {0, 1, 0};
  // A spot 10 above the surface point at x = 10 * tan(angle): rho = cos(angle).
  const double inner = std::cos(0.3), outer = std::cos(0.35);
  // Halfway between the cones in angle, but not in cosine. The fall-off is linear in the cosine,
  // so fractionMid is about 0.519 and not 0.5.
  const double midAngle = 0.325;
  const double rhoMid = std::cos(midAngle);
  const double x = 10 * std::tan(midAngle);
  const double distanceMid = std::sqrt(100 + x * x);
  const double fractionMid = (rhoMid - outer) / (inner - outer);
  // Attenuation scales all three sums: at distance 10, 1 / (1 + 0.1 * 10) and 1 / (0.02 * 100)
  // both give 0.5, so ambient 0.33 becomes 0.165. Past the range or outside the outer cone even
  // ambient is 0. The rows between the cones use power 0, which makes the highlight factor 1 and
  // leaves the bare cone fraction in specular. Their diffuse has rhoMid as an extra factor,
  // because the light leaves the spot's axis and meets the surface at the same angle.
  const Case cases[] = {
      {"directional overhead, eye overhead", overhead, {0, 0, 0}, kUp, 20, 1, 1, 0.33},
      {"directional at 45 degrees, eye overhead: H at 22.5 degrees",
       slanted,
       {0, 0, 0},
       kUp,
       4,
       kHalfSqrt2,
       std::pow(std::cos(3.14159265358979 / 8), 4),
       0.33},
      {"directional from below: ambient only", behind, {0, 0, 0}, kUp, 20, 0, 0, 0.33},
      {"point at distance 10, 1 / (1 + 0.1 d)",
       PointLightAt({0, 10, 0}, 1, 0.1, 0, 100),
       {0, 0, 0},
       kUp,
       20,
       0.5,
       0.5,
       0.165},
      {"point at distance 10, 1 / (0 + 0 + 0.02 d^2)",
       PointLightAt({0, 10, 0}, 0, 0, 0.02, 100),
       {0, 0, 0},
       kUp,
       20,
       0.5,
       0.5,
       0.165},
      {"point beyond its range",
       PointLightAt({0, 10, 0}, 1, 0, 0, 9.5),
       {0, 0, 0},
       kUp,
       20,
       0,
       0,
       0},
      {"spot straight below, inside the inner cone",
       SpotDown(10, inner, outer, 1),
       {0, 0, 0},
       kUp,
       20,
       1,
       1,
       0.33},
      {"spot outside the outer cone", SpotDown(10, inner, outer, 1), {5, 0, 0}, kUp, 20, 0, 0, 0},
      {"spot between the cones, falloff 1",
       SpotDown(10, inner, outer, 1),
       {x, 0, 0},
       {0, 0, 0},
       0,
       fractionMid * rhoMid,
       fractionMid,
       fractionMid * 0.33},
      {"spot between the cones, falloff 2",
       SpotDown(10, inner, outer, 2),
       {x, 0, 0},
       {0, 0, 0},
       0,
       fractionMid * fractionMid * rhoMid,
       fractionMid * fractionMid,
       fractionMid * fractionMid * 0.33},
  };
  (void)distanceMid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh sums for each row, so that a row measures one light alone.
    RefLightSums sums;
    AccumulateLight(c.light, c.surface, kUp, c.toEye, c.power, sums);
    EXPECT_NEAR(sums.diffuse[0], c.diffuse, 1e-9);
    EXPECT_NEAR(sums.specular[0], c.specular, 1e-9);
    EXPECT_NEAR(sums.ambient[0], c.ambient, 1e-9);
  }
}

// Where the formulas divide by zero or take 0^0 the result stays finite.
TEST(LightingReference, DegenerateInputsStayFinite) {
  // There are no expected values here. The cases only require that no sum turns into infinity or
  // NaN.
  struct Case {
    const char* name;
    RefLight light;
    Vec3d surface;
    Vec3d normal;
  };
  // Used for both cones in one row, which makes the divisor inner - outer zero. That row's surface
  // point lies right on the cone's edge, so the dividend is about zero as well.
  const double cone = std::cos(0.3);
  // The light on the surface has distance 0 and so no direction to normalise. With the inner cone
  // wider than the outer, the divisor is negative, and x = 3.5 (about 0.337 radians) lies between
  // the two. At x = 3.3 (about 0.319 radians) the falloff 0 case is inside its band.
  const Case cases[] = {
      {"attenuation denominator zero", PointLightAt({0, 10, 0}, 0, 0, 0, 100), {0, 0, 0}, kUp},
      {"attenuation denominator negative", PointLightAt({0, 10, 0}, -1, 0, 0, 100), {0, 0, 0}, kUp},
      {"light on the surface", PointLightAt({0, 0, 0}, 1, 0, 0, 100), {0, 0, 0}, kUp},
      {"inner cone equals outer", SpotDown(10, cone, cone, 1), {10 * std::tan(0.3), 0, 0}, kUp},
      {"inner cone wider than outer", SpotDown(10, std::cos(0.4), cone, 1), {3.5, 0, 0}, kUp},
      {"falloff 0", SpotDown(10, std::cos(0.3), std::cos(0.35), 0), {3.3, 0, 0}, kUp},
      {"zero normal", PointLightAt({0, 10, 0}, 1, 0, 0, 100), {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefLightSums sums;
    AccumulateLight(c.light, c.surface, c.normal, kUp, 20, sums);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_TRUE(std::isfinite(sums.diffuse[channel]));
      EXPECT_TRUE(std::isfinite(sums.specular[channel]));
      EXPECT_TRUE(std::isfinite(sums.ambient[channel]));
    }
  }
}

TEST(LightingReference, ShadingCombinesTheSumsWithTheMaterial) {
  RefMaterial material;
  material.diffuse = {0.5, 1, 1, 0.5};
  material.ambient = {0.25, 0, 0};
  material.specular = {0.1, 0, 0};
  material.emissive = {0.05, 0, 0};
  RefLightSums sums;
  sums.diffuse = {0.8, 0, 0};
  sums.ambient = {0.4, 0, 0};
  sums.specular = {0.5, 0, 0};
  // The texture colour scales only the diffuse and ambient terms, while emissive and specular are
  // added unscaled: 0.25 + 0.05 + 0.05 = 0.35.
  const auto colour = ShadeReference({0.5, 0.5, 0.5, 0.8}, material, sums);
  // 0.5 (0.5 * 0.8 + 0.25 * 0.4) + 0.05 + 0.1 * 0.5
  EXPECT_NEAR(colour[0], 0.35, 1e-12);
  // Alpha is the texture's 0.8 times the material's diffuse alpha 0.5. The light sums play no part
  // in it.
  EXPECT_NEAR(colour[3], 0.4, 1e-12);
}

TEST(LightingReference, SrgbEncodingMatchesKnownValues) {
  EXPECT_EQ(LinearToSrgb8(0.0), 0);
  EXPECT_EQ(LinearToSrgb8(1.0), 255);
  // Values above 1 must clamp to 255 and not wrap round in 8 bits.
  EXPECT_EQ(LinearToSrgb8(2.0), 255);
  EXPECT_EQ(LinearToSrgb8(0.5), 188);        // 0.7354 * 255
  EXPECT_EQ(LinearToSrgb8(0.2158605), 128);  // sRGB 128 decodes to 0.2158605
  // Takes the encoded value on a 0 to 1 scale, not as an 8-bit level.
  EXPECT_NEAR(SrgbToLinear(128 / 255.0), 0.2158605, 1e-6);
}

TEST(DemoScene, FirstFrameMatchesTheScenePlan) {
  const DemoSceneState scene = DemoSceneAtFrame(1);
  // Frames count from 1, and the first one already has one step of each angle applied. The
  // comparison is exact because a single step involves no rounding.
  EXPECT_EQ(scene.lightAngle, 0.02f);
  EXPECT_EQ(scene.modelAngle, 0.002f);
  const RefLight& directional = scene.lights[0];
  const RefLight& spot = scene.lights[1];
  const RefLight& point = scene.lights[2];
  EXPECT_EQ(directional.type, RefLightType::kDirectional);
  EXPECT_NEAR(directional.direction.x, -1 / std::sqrt(2.0), 1e-7);
  EXPECT_NEAR(directional.direction.y, -1 / std::sqrt(2.0), 1e-7);
  EXPECT_EQ(spot.type, RefLightType::kSpot);
  // The spot circles the x axis at radius 700 and points back at the origin, so its direction is
  // its position negated and scaled to length 1. Positions get a wider tolerance than directions
  // because floats near 700 are about 0.00006 apart.
  EXPECT_NEAR(spot.position.y, 700 * std::cos(0.02), 1e-3);
  EXPECT_NEAR(spot.position.z, 700 * std::sin(0.02), 1e-3);
  EXPECT_NEAR(spot.direction.y, -std::cos(0.02), 1e-6);
  EXPECT_NEAR(spot.direction.z, -std::sin(0.02), 1e-6);
  EXPECT_EQ(spot.diffuse, (std::array<double, 3>{0, 1, 0}));
  EXPECT_EQ(point.type, RefLightType::kPoint);
  // The point light circles the y axis at radius 600 in the plane y = 0, and angle 0 would put it
  // on +z.
  EXPECT_NEAR(point.position.x, 600 * std::sin(0.02), 1e-3);
  EXPECT_NEAR(point.position.z, 600 * std::cos(0.02), 1e-3);
  EXPECT_EQ(point.position.y, 0.0);
}

TEST(DemoScene, AnglesAccumulateInSinglePrecision) {
  float light = 0.0f;
  // Repeats the addition step by step, since 315 * 0.02f rounds only once and need not give the
  // same float. The exact comparison below depends on this.
  for (int i = 0; i < 315; ++i) light += 0.02f;
  EXPECT_EQ(DemoSceneAtFrame(315).lightAngle, light);
  EXPECT_GT(DemoSceneAtFrame(315).lightAngle, 6.2831853f);  // past one circle, never wrapped
}

TEST(DemoCamera, LeftHandedYUpProjection) {
  const DemoCamera camera = MakeDemoCamera();
  const auto origin = ProjectToPixel(camera, {0, 0, 0});
  ASSERT_TRUE(origin);
  // The camera looks at the origin, so the origin lands in the centre of the 640 by 480 picture.
  EXPECT_NEAR((*origin)[0], 320, 1e-9);
  EXPECT_NEAR((*origin)[1], 240, 1e-9);
  // Seen from (400, 200, -400) in a left-handed world, +x+z is to the right and +y is up.
  const auto right = ProjectToPixel(camera, {100, 0, 100});
  const auto up = ProjectToPixel(camera, {0, 100, 0});
  ASSERT_TRUE(right && up);
  EXPECT_GT((*right)[0], 330);
  // The step along +x+z is level and at right angles to the view direction, so the point moves
  // sideways and stays in the centre row.
  EXPECT_NEAR((*right)[1], 240, 1e-6);
  EXPECT_LT((*up)[1], 230);
  // 60 degrees vertical: a point at 30 degrees above the view axis lands on the top edge.
  const double distance = std::sqrt(400.0 * 400 + 200 * 200 + 400 * 400);
  // The distance works out as 600, so the point is 600 along the view axis and 600 * tan(30
  // degrees), about 346, along the camera's up axis.
  const Vec3d edge{
      camera.zAxis.x * distance + camera.yAxis.x * distance * std::tan(3.14159265358979 / 6),
      camera.zAxis.y * distance + camera.yAxis.y * distance * std::tan(3.14159265358979 / 6),
      camera.zAxis.z * distance + camera.yAxis.z * distance * std::tan(3.14159265358979 / 6)};
  const auto top =
      ProjectToPixel(camera, {camera.eye.x + edge.x, camera.eye.y + edge.y, camera.eye.z + edge.z});
  ASSERT_TRUE(top);
  EXPECT_NEAR((*top)[1], 0.0, 1e-6);
  // The ray through a projected point passes through it.
  const Vec3d target{60, -40, 20};
  const auto pixel = ProjectToPixel(camera, target);
  ASSERT_TRUE(pixel);
  // PixelRay must undo ProjectToPixel and return a unit vector. The pixel is passed on with its
  // fraction, as rounding it would break the 1e-9 tolerance.
  const Vec3d ray = PixelRay(camera, (*pixel)[0], (*pixel)[1]);
  const Vec3d toTarget{target.x - camera.eye.x, target.y - camera.eye.y, target.z - camera.eye.z};
  const double length =
      std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y + toTarget.z * toTarget.z);
  EXPECT_NEAR(ray.x, toTarget.x / length, 1e-9);
  EXPECT_NEAR(ray.y, toTarget.y / length, 1e-9);
  EXPECT_NEAR(ray.z, toTarget.z / length, 1e-9);
}

class BoxReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(box_.Load(GAME_RUN_DIR, &error)) << error;
  }
  BoxReference box_;
};

// Keep this the same as the filter in the frame tests, so that the checks here hold for the probes
// used there.
bool IsTileMiddle(double x, double y) {
  return BoxIsTileMiddle(static_cast<float>(x), static_cast<float>(y), 6.0F);
}

TEST_F(BoxReferenceTest, SeesTheThreeFacesTurnedTowardsTheCamera) {
  // Six faces of two triangles each.
  ASSERT_EQ(box_.triangleCount(), 12);
  const DemoSceneState scene = DemoSceneAtFrame(1);
  // In the library's world the camera at (400, 200, -400) sees the +x and -z faces squarely
  // (and +y edge-on, too thin for robust probes).
  std::set<std::array<int, 3>> seen;
  for (const ProbePoint& probe : FindProbePoints(box_, scene, IsTileMiddle, kBoxTilesPerSide)) {
    const Vec3d& n = probe.expected.hit.normal;
    // Rounding gives whole numbers that compare exactly, and the set folds the many probes of one
    // face into one entry.
    seen.insert({static_cast<int>(std::lround(n.x)), static_cast<int>(std::lround(n.y)),
                 static_cast<int>(std::lround(n.z))});
  }
  EXPECT_EQ(seen, (std::set<std::array<int, 3>>{{1, 0, 0}, {0, 0, -1}}));
  // The box of edge 250 spans between a quarter and three fifths of the window's height.
  int firstRow = -1, lastRow = -1;
  // Walks down the centre column and keeps the first and last rows where the reference's ray meets
  // the box. The span must be more than 120 and less than 288 rows.
  for (int row = 0; row < kReferenceHeight; ++row) {
    if (box_.Expect(scene, 320, row)) {
      if (firstRow < 0) firstRow = row;
      lastRow = row;
    }
  }
  EXPECT_GT(lastRow - firstRow, 480 / 4);
  EXPECT_LT(lastRow - firstRow, 480 * 3 / 5);
}

TEST_F(BoxReferenceTest, ProbesCoverEveryVisibleFaceWithLitAndDimPoints) {
  // These are the frames that the demo's frame test captures. Change both lists together, or its
  // probes are no longer vouched for here.
  for (int frame : {1, 40, 79, 157, 236}) {
    SCOPED_TRACE(frame);
    const std::vector<ProbePoint> probes =
        FindProbePoints(box_, DemoSceneAtFrame(frame), IsTileMiddle, kBoxTilesPerSide);
    EXPECT_GE(probes.size(), 12u);
    // Starting from the opposite extremes lets the first probe set both values.
    int brightest = 0, darkest = 255;
    for (const ProbePoint& probe : probes) {
      // Takes the strongest channel, so a purely green light counts as much as a white one.
      const int level =
          std::max({probe.expected.srgb[0], probe.expected.srgb[1], probe.expected.srgb[2]});
      brightest = std::max(brightest, level);
      darkest = std::min(darkest, level);
    }
    EXPECT_GT(brightest - darkest, 40);  // the lights make a visible difference across the box
  }
}

// The tile tops are tilted, so the lighting at tile middles depends on the tangent frame: a
// mirrored binormal would change what the probes see (otherwise the frame tests could not see it).
TEST_F(BoxReferenceTest, TileMiddlesAreNotFlat) {
  int tilted = 0;
  for (int tileY = 0; tileY < kBoxTilesPerSide; ++tileY) {
    for (int tileX = 0; tileX < kBoxTilesPerSide; ++tileX) {
      const double u = (tileX + 0.5) / kBoxTilesPerSide;
      const double v = (tileY + 0.5) / kBoxTilesPerSide;
      const auto n = box_.SampleNormal(u, v);
      // The map stores components from 0 to 1, and n * 2 - 1 brings them back to -1 to 1, so a
      // stored 0.5 means no tilt. Both x and y must lean, because a mirrored binormal changes only
      // the y part.
      if (std::abs(n[0] * 2 - 1) > 0.06 && std::abs(n[1] * 2 - 1) > 0.06) ++tilted;
    }
  }
  EXPECT_EQ(tilted, kBoxTilesPerSide * kBoxTilesPerSide);
}

}  // namespace
}  // namespace game::detail
