#include "camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture_values.h"

namespace game::detail {
namespace {

struct Projected {
  float pixelX;  // 0 at the left edge of the target
  float pixelY;  // 0 at the top edge
  float depth;   // 0 at the near plane, 1 at the far plane
};

// Applies view then projection (column-major, M * v) and Vulkan's viewport mapping.
Projected Project(const CameraState& camera, Vector world, float width, float height) {
  const float in[4] = {world.x, world.y, world.z, 1.0F};
  float viewSpace[4] = {};
  float clip[4] = {};
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 4; ++k) viewSpace[row] += camera.view[k * 4 + row] * in[k];
  }
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 4; ++k) clip[row] += camera.projection[k * 4 + row] * viewSpace[k];
  }
  return {(clip[0] / clip[3] + 1.0F) * 0.5F * width, (clip[1] / clip[3] + 1.0F) * 0.5F * height,
          clip[2] / clip[3]};
}

struct PointCase {
  Vector world;
  float pixelX;
  float pixelY;
};

TEST(Camera, ResetViewShowsTheTargetPlaneOnePixelPerUnitWithYUp) {
  // D = 240 / tan(pi/6) puts the plane z = 0 at one world unit per pixel of a 640 x 480 target:
  // world (x, y, 0) lands on pixel (x, 480 - y).
  Camera camera;
  camera.ResetForTarget(640, 480);
  const PointCase cases[] = {
      {{320.0F, 240.0F, 0.0F}, 320.0F, 240.0F}, {{0.0F, 0.0F, 0.0F}, 0.0F, 480.0F},
      {{640.0F, 480.0F, 0.0F}, 640.0F, 0.0F},   {{420.0F, 290.0F, 0.0F}, 420.0F, 190.0F},
      {{100.0F, 400.0F, 0.0F}, 100.0F, 80.0F},
  };
  for (const PointCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.world.x << ", " << test.world.y);
    const Projected p = Project(camera.State(), test.world, 640.0F, 480.0F);
    EXPECT_NEAR(p.pixelX, test.pixelX, 0.01F);
    EXPECT_NEAR(p.pixelY, test.pixelY, 0.01F);
    EXPECT_GT(p.depth, 0.0F);
    EXPECT_LT(p.depth, 1.0F);
  }
  EXPECT_NEAR(camera.State().eye.z, -test::ResetCameraDistance(480), 1e-3F);
}

TEST(Camera, NearAndFarPlanesMapToDepthZeroAndOne) {
  Camera camera;
  camera.ResetForTarget(640, 480);
  const float distance = test::ResetCameraDistance(480);
  const float eyeZ = -distance;
  EXPECT_NEAR(Project(camera.State(), {320.0F, 240.0F, eyeZ + distance / 10.0F}, 640, 480).depth,
              0.0F, 1e-5F);
  EXPECT_NEAR(Project(camera.State(), {320.0F, 240.0F, eyeZ + distance + 20000.0F}, 640, 480).depth,
              1.0F, 1e-4F);
  // Farther along +z is deeper: the view looks along +z.
  EXPECT_LT(Project(camera.State(), {320.0F, 240.0F, 0.0F}, 640, 480).depth,
            Project(camera.State(), {320.0F, 240.0F, 500.0F}, 640, 480).depth);
}

TEST(Camera, OtherTargetSizesKeepTheirOwnScale) {
  // A 300 x 200 target: D = 100 / tan(pi/6); world (x, y, 0) lands on pixel (x, 200 - y).
  Camera camera;
  camera.ResetForTarget(300, 200);
  const Projected p = Project(camera.State(), {50.0F, 30.0F, 0.0F}, 300.0F, 200.0F);
  EXPECT_NEAR(p.pixelX, 50.0F, 0.01F);
  EXPECT_NEAR(p.pixelY, 170.0F, 0.01F);
}

TEST(Camera, OddTargetHeightsTakeDistanceFromTheWholePixelHalfHeight) {
  // D = (height div 2) / tan(pi/6): for an odd height the plane z = 0 shows height - 1 world units
  // over height pixels, centred on the target's middle (width/2, height/2).
  struct Case {
    std::uint32_t width, height;
  };
  const Case cases[] = {{300, 201}, {640, 481}, {101, 3}};
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.width << " x " << test.height);
    Camera camera;
    camera.ResetForTarget(test.width, test.height);
    const float w = static_cast<float>(test.width);
    const float h = static_cast<float>(test.height);
    const std::uint32_t wholeHalf = test.height / 2;  // div, as the reset defines it
    const float halfUnits = static_cast<float>(wholeHalf);
    EXPECT_NEAR(camera.State().eye.x, w / 2.0F, 1e-4F);
    EXPECT_NEAR(camera.State().eye.y, h / 2.0F, 1e-4F);
    EXPECT_NEAR(camera.State().eye.z, -test::ResetCameraDistance(test.height), 1e-3F);
    // The middle stays on the middle; halfUnits above it is the top edge, below it the bottom.
    const Projected middle = Project(camera.State(), {w / 2.0F, h / 2.0F, 0.0F}, w, h);
    EXPECT_NEAR(middle.pixelX, w / 2.0F, 0.01F);
    EXPECT_NEAR(middle.pixelY, h / 2.0F, 0.01F);
    const Projected top = Project(camera.State(), {w / 2.0F, h / 2.0F + halfUnits, 0.0F}, w, h);
    EXPECT_NEAR(top.pixelY, 0.0F, 0.01F);
    const Projected bottom = Project(camera.State(), {w / 2.0F, h / 2.0F - halfUnits, 0.0F}, w, h);
    EXPECT_NEAR(bottom.pixelY, h, 0.01F);
    // The horizontal scale is the vertical one times height / width: square pixels.
    const Projected right = Project(camera.State(), {w / 2.0F + halfUnits, h / 2.0F, 0.0F}, w, h);
    EXPECT_NEAR(right.pixelX - middle.pixelX, h / 2.0F, 0.01F);
  }
}

TEST(Camera, PlacedCameraLooksAtItsTargetWithUpUpAndRightRight) {
  Camera camera;
  camera.ResetForTarget(640, 480);
  const float projectionBefore = camera.State().projection[5];
  ASSERT_EQ(camera.Place({400.0F, 200.0F, -400.0F}, {0.0F, 0.0F, 0.0F}).reason, Reason::kNone);
  EXPECT_EQ(camera.State().projection[5], projectionBefore);

  const Projected centre = Project(camera.State(), {0.0F, 0.0F, 0.0F}, 640.0F, 480.0F);
  EXPECT_NEAR(centre.pixelX, 320.0F, 0.01F);
  EXPECT_NEAR(centre.pixelY, 240.0F, 0.01F);
  // Seen from (400, 200, -400), the camera's right in a left-handed world is up x forward,
  // along (1, 0, 1); world up stays up on the screen.
  const Projected right = Project(camera.State(), {10.0F, 0.0F, 10.0F}, 640.0F, 480.0F);
  EXPECT_GT(right.pixelX, 325.0F);
  EXPECT_NEAR(right.pixelY, 240.0F, 0.01F);
  const Projected up = Project(camera.State(), {0.0F, 10.0F, 0.0F}, 640.0F, 480.0F);
  EXPECT_LT(up.pixelY, 235.0F);
  EXPECT_NEAR(up.pixelX, 320.0F, 0.01F);
}

TEST(Camera, PlaceRefusesDegenerateViewsAndKeepsTheOldOne) {
  Camera camera;
  camera.ResetForTarget(640, 480);
  const CameraState before = camera.State();
  const std::uint64_t version = camera.Version();
  const Vector cases[][2] = {
      {{1.0F, 2.0F, 3.0F}, {1.0F, 2.0F, 3.0F}},   // position equal to target
      {{0.0F, 10.0F, 0.0F}, {0.0F, 0.0F, 0.0F}},  // straight down along the up axis
      {{0.0F, NAN, 0.0F}, {0.0F, 0.0F, 0.0F}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(camera.Place(test[0], test[1]).reason, Reason::kBadArgument);
  }
  EXPECT_EQ(camera.Version(), version);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(camera.State().view[i], before.view[i]);
}

TEST(Camera, NearFarMovesOnlyTheClipPlanes) {
  Camera camera;
  camera.ResetForTarget(640, 480);
  ASSERT_TRUE(camera.Place({0.0F, 0.0F, -3.0F}, {0.0F, 0.0F, 0.0F}).Ok());
  const Projected offAxisBefore = Project(camera.State(), {0.5F, 0.25F, 0.0F}, 640, 480);
  const std::uint64_t version = camera.Version();
  ASSERT_EQ(camera.SetNearFar(0.5F, 10.0F).reason, Reason::kNone);
  EXPECT_GT(camera.Version(), version);
  // Depth 0 and 1 sit on the new planes, measured along the view from the eye.
  EXPECT_NEAR(Project(camera.State(), {0.0F, 0.0F, -2.5F}, 640, 480).depth, 0.0F, 1e-5F);
  EXPECT_NEAR(Project(camera.State(), {0.0F, 0.0F, 7.0F}, 640, 480).depth, 1.0F, 1e-5F);
  // Field of view and aspect stay: an off-axis point lands on the same pixel as before.
  const Projected offAxis = Project(camera.State(), {0.5F, 0.25F, 0.0F}, 640, 480);
  EXPECT_NEAR(offAxis.pixelX, offAxisBefore.pixelX, 1e-3F);
  EXPECT_NEAR(offAxis.pixelY, offAxisBefore.pixelY, 1e-3F);
  // The reset brings the reset planes back.
  camera.ResetForTarget(640, 480);
  const float distance = test::ResetCameraDistance(480);
  EXPECT_NEAR(
      Project(camera.State(), {320.0F, 240.0F, -distance + distance / 10.0F}, 640, 480).depth, 0.0F,
      1e-5F);
}

TEST(Camera, NearFarRefusesPlanesThatMakeNoDepthRange) {
  Camera camera;
  camera.ResetForTarget(640, 480);
  const CameraState before = camera.State();
  const std::uint64_t version = camera.Version();
  const float cases[][2] = {
      {0.0F, 10.0F}, {-1.0F, 10.0F},   {5.0F, 5.0F},      {6.0F, 5.0F},     {NAN, 10.0F},
      {1.0F, NAN},   {1.0F, INFINITY}, {-INFINITY, 1.0F}, {1e-30F, 1e-30F},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test[0] << ", " << test[1]);
    EXPECT_EQ(camera.SetNearFar(test[0], test[1]).reason, Reason::kBadArgument);
  }
  EXPECT_EQ(camera.Version(), version);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(camera.State().projection[i], before.projection[i]);
}

// After a resize the projection takes the target's new aspect and keeps its planes, field of view
// and view: a placed camera's point stays at the same pixels from the centre vertically and
// horizontally (one pixel scale, from the height), and at the same depth.
TEST(Camera, FollowingTheTargetChangesOnlyTheAspect) {
  Camera camera;
  camera.ResetForTarget(640, 480);
  ASSERT_EQ(camera.Place({0.0F, 0.0F, -10.0F}, {0.0F, 0.0F, 0.0F}).reason, Reason::kNone);
  ASSERT_EQ(camera.SetNearFar(0.5F, 40.0F).reason, Reason::kNone);
  const Vector point{1.0F, 0.5F, 2.0F};
  const Projected before = Project(camera.State(), point, 640.0F, 480.0F);
  const std::uint64_t version = camera.Version();
  camera.FollowTarget(640, 480);
  EXPECT_EQ(camera.Version(), version) << "the same aspect changes nothing";
  struct Size {
    std::uint32_t width, height;
  };
  for (const Size size : {Size{1280, 480}, Size{320, 480}, Size{960, 720}, Size{1, 1}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    camera.FollowTarget(size.width, size.height);
    EXPECT_GT(camera.Version(), version);
    const auto w = static_cast<float>(size.width);
    const auto h = static_cast<float>(size.height);
    const Projected after = Project(camera.State(), point, w, h);
    const float scale = h / 480.0F;  // pixels per pixel of the 480-high target
    EXPECT_NEAR(after.pixelX - w / 2.0F, (before.pixelX - 320.0F) * scale, 0.01F);
    EXPECT_NEAR(after.pixelY - h / 2.0F, (before.pixelY - 240.0F) * scale, 0.01F);
    EXPECT_NEAR(after.depth, before.depth, 1e-6F) << "the planes stay";
    EXPECT_EQ(camera.State().eye.z, -10.0F) << "the view stays";
  }
  camera.FollowTarget(0, 480);  // no size: nothing to follow
  const Projected last = Project(camera.State(), point, 1.0F, 1.0F);
  EXPECT_TRUE(std::isfinite(last.pixelX));
}

}  // namespace
}  // namespace game::detail
