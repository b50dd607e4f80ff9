// The viewer's window controls on made-up input: which way a drag, the wheel and the keys move
// the view, at what rate by the clock, and what F and R put back.
#include "orbit_controls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using model_viewer::ControlInput;
using model_viewer::OrbitControls;
using model_viewer::View;

constexpr float kRadius = 2.0F;
constexpr float kPi = 3.14159265358979323846F;

// A frame at time t with the pointer at (x, y), nothing pressed, on a 480-pixel-high target.
ControlInput At(double time, int x = 100, int y = 100) {
  ControlInput input;
  input.time = time;
  input.mouseX = x;
  input.mouseY = y;
  return input;
}

// The pointer goes from (100, 100) by (dx, dy) with the buttons held, over three frames.
View Drag(bool orbit, bool pan, int dx, int dy) {
  OrbitControls controls(kRadius, {}, 0.0);
  ControlInput input = At(0.0);
  controls.Step(input);
  input.orbitButton = orbit;
  input.panButton = pan;
  controls.Step(input);  // pressed: no motion yet
  input.mouseX += dx / 4;
  input.mouseY += dy / 4;
  controls.Step(input);
  input.mouseX += dx / 4;
  input.mouseY += dy / 2;
  controls.Step(input);
  input.mouseX = 100 + dx;
  input.mouseY = 100 + dy;
  controls.Step(input);
  return controls.view();
}

TEST(ViewerControls, LeftDragTurnsTheModelWithThePointer) {
  struct Case {
    int dx, dy;
    float yaw, pitch;  // a drag of the target's height turns by pi
  };
  const Case cases[] = {
      {120, 0, -kPi / 4, 0},  // to the right: the model's left side comes round (eye to -x)
      {-120, 0, kPi / 4, 0},
      {0, 48, 0, kPi / 10},  // down: its top comes into view (eye goes up)
      {0, -48, 0, -kPi / 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    const View view = Drag(true, false, c.dx, c.dy);
    EXPECT_NEAR(view.orbit.yaw, c.yaw, 1e-5F);
    EXPECT_NEAR(view.orbit.pitch, c.pitch, 1e-5F);
    EXPECT_EQ(view.orbit.zoom, 1.0F);
    EXPECT_EQ(view.pan.x, 0.0F);
  }
  // Moving without a button, or a click with no motion, turns nothing.
  OrbitControls controls(kRadius, {}, 0.0);
  EXPECT_FALSE(controls.Step(At(0.0, 10, 10)));
  EXPECT_FALSE(controls.Step(At(0.0, 300, 200)));
  ControlInput click = At(0.0, 300, 200);
  click.orbitButton = true;
  EXPECT_FALSE(controls.Step(click));
  // A press seen together with the first motion (a slow frame) drags from the previous frame's
  // place: nothing of the motion is lost.
  ControlInput moved = At(0.0, 360, 200);
  moved.orbitButton = true;
  EXPECT_TRUE(controls.Step(moved));
  EXPECT_NEAR(controls.view().orbit.yaw, -60 * kPi / 480, 1e-5F);
}

// A right or middle drag moves the look-at point so that it follows the pointer: in the view's
// plane, by the pixels' worth at the look-at distance (480 pixels span 2 D tan(pi/6)).
TEST(ViewerControls, RightOrMiddleDragPansTheLookAtPointWithThePointer) {
  const float perPixel = 2.0F * model_viewer::FramingDistance(kRadius) * std::tan(kPi / 6) / 480;
  // Yaw 0, pitch 0 looks along +z of the library's frame: the screen's right is +x, up is +y.
  const View right = Drag(false, true, 60, 0);
  EXPECT_NEAR(right.pan.x, -60 * perPixel, 1e-4F) << "the model follows the pointer right";
  EXPECT_NEAR(right.pan.y, 0.0F, 1e-5F);
  EXPECT_NEAR(right.pan.z, 0.0F, 1e-5F);
  const View down = Drag(false, true, 0, 30);
  EXPECT_NEAR(down.pan.y, 30 * perPixel, 1e-4F) << "the model follows the pointer down";
  EXPECT_NEAR(down.pan.x, 0.0F, 1e-5F);
  EXPECT_EQ(down.orbit.yaw, 0.0F) << "a pan turns nothing";

  // The camera keeps looking at the panned point, and its planes still hold the whole model.
  const model_viewer::CameraView camera = model_viewer::ViewCamera({1, 2, 3}, kRadius, right);
  EXPECT_NEAR(camera.target.x, 1.0F + right.pan.x, 1e-5F);
  const float offset = std::fabs(right.pan.x);
  const float distance = model_viewer::FramingDistance(kRadius);
  EXPECT_LT(camera.nearPlane, distance - kRadius - offset);
  EXPECT_GT(camera.farPlane, std::sqrt(distance * distance + offset * offset) + kRadius);
}

TEST(ViewerControls, WheelStepsZoomInAwayFromTheUserAndOutTowards) {
  struct Case {
    int steps;
    float zoom;
  };
  for (const Case c :
       {Case{1, 0.85F}, Case{3, 0.85F * 0.85F * 0.85F}, Case{-2, 1 / 0.7225F},
        Case{-40, model_viewer::kFarthestZoom}, Case{40, model_viewer::kNearestZoom}}) {
    SCOPED_TRACE(c.steps);
    OrbitControls controls(kRadius, {}, 0.0);
    ControlInput input = At(0.0);
    input.wheel = c.steps;
    EXPECT_TRUE(controls.Step(input));
    EXPECT_NEAR(controls.view().orbit.zoom, c.zoom, 1e-5F);
  }
}

// A held key turns by the rate times the clock's time between frames, however uneven the frames;
// a pause longer than kLongestStep turns by kLongestStep's worth only.
TEST(ViewerControls, HeldKeysTurnAndZoomByTheClockNotByTheFrame) {
  OrbitControls controls(kRadius, {}, 10.0);
  const double times[] = {10.004, 10.020, 10.021, 10.2, 10.41, 10.5, 10.7, 10.9, 11.0};
  for (double time : times) {
    ControlInput input = At(time);
    input.right = true;
    input.up = true;
    controls.Step(input);
  }
  EXPECT_NEAR(controls.view().orbit.yaw, model_viewer::kKeyOrbitRate * 1.0F, 1e-4F);
  EXPECT_NEAR(controls.view().orbit.pitch, model_viewer::kMaxPitch, 1e-6F) << "held at the limit";

  OrbitControls zoom(kRadius, {}, 0.0);
  for (double time : {0.1, 0.15, 0.4, 0.4, 0.6, 0.8, 1.0}) {
    ControlInput input = At(time);
    input.zoomOut = true;
    zoom.Step(input);
  }
  EXPECT_NEAR(zoom.view().orbit.zoom, 1.0F / model_viewer::kKeyZoomPerSecond, 1e-5F);

  OrbitControls paused(kRadius, {}, 0.0);
  ControlInput late = At(5.0);
  late.left = true;
  paused.Step(late);
  EXPECT_NEAR(paused.view().orbit.yaw,
              -model_viewer::kKeyOrbitRate * static_cast<float>(model_viewer::kLongestStep), 1e-6F);
  ControlInput back = At(4.0);  // a clock read earlier never turns backwards
  back.left = true;
  EXPECT_FALSE(paused.Step(back));
}

TEST(ViewerControls, FReframesTheModelAndRResetsToTheStartView) {
  const model_viewer::Orbit start{0.5F, -0.2F, 1.0F};
  OrbitControls controls(kRadius, start, 0.0);
  ControlInput input = At(0.0);
  input.wheel = 2;
  controls.Step(input);
  input.wheel = 0;
  input.panButton = true;
  controls.Step(input);
  input.mouseX += 40;
  controls.Step(input);
  input.panButton = false;
  input.orbitButton = true;
  controls.Step(input);
  input.mouseX += 40;
  controls.Step(input);
  input.orbitButton = false;
  const View moved = controls.view();
  ASSERT_NE(moved.orbit.yaw, start.yaw);
  ASSERT_NE(moved.pan.x, 0.0F);
  ASSERT_NE(moved.orbit.zoom, 1.0F);

  input.reframe = true;
  EXPECT_TRUE(controls.Step(input));
  EXPECT_EQ(controls.view().pan.x, 0.0F);
  EXPECT_EQ(controls.view().pan.y, 0.0F);
  EXPECT_EQ(controls.view().pan.z, 0.0F);
  EXPECT_EQ(controls.view().orbit.zoom, 1.0F);
  EXPECT_EQ(controls.view().orbit.yaw, moved.orbit.yaw) << "F keeps the direction";
  input.reframe = false;
  input.reset = true;
  EXPECT_TRUE(controls.Step(input));
  EXPECT_EQ(controls.view().orbit.yaw, start.yaw);
  EXPECT_EQ(controls.view().orbit.pitch, start.pitch);
  EXPECT_EQ(controls.view().orbit.zoom, 1.0F);
  EXPECT_FALSE(controls.Step(input)) << "held, R changes nothing more";
}

}  // namespace
