// The window, mouse and clock calls on the real library run headless: their argument tables
// before start-up, while up and after shut-down, and the offscreen target following
// SetWindowSize (every pixel of a resized frame drawn at the new size), with the validation
// layer on. The windowed side is in window_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game.h"
#include "headless_library.h"
#include "png_image.h"

namespace {

using game::MouseButton;

// The settings outlive a run (as SetWindowedMode's does): each test starts from the defaults.
class WindowApi : public game::test::HeadlessLibrary {
 protected:
  void SetUp() override {
    HeadlessLibrary::SetUp();
    ResetSettings();
  }
  void TearDown() override {
    HeadlessLibrary::TearDown();
    ResetSettings();
  }
  static void ResetSettings() {
    game::SetWindowTitle("Lighting Demo");
    game::SetWindowSize(640, 480);
    game::SetWindowResizable(false);
  }

  // Every pixel of the captured frame is the colour (a stretched or stale frame is not).
  void ExpectFrame(int frame, int width, int height, const unsigned char (&rgb)[3]) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
    game::test::Picture picture;
    int channels = 0;
    ASSERT_TRUE(game::test::ReadPng(dir_ + name, &picture, &channels)) << name << "\n" << Log();
    EXPECT_EQ(picture.width, width) << name;
    EXPECT_EQ(picture.height, height) << name;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(picture.rgb[i + c] - rgb[c]) > 1) {
          ++wrong;
          break;
        }
      }
    }
    EXPECT_EQ(wrong, 0U) << name << ": pixels not of the frame's background";
  }
};

struct Size {
  int width;
  int height;
  int result;
};

// Sizes from 1 x 1 to the limit, -1 beyond; the limit before start-up is the library's own.
constexpr Size kSizesBeforeStartUp[] = {
    {640, 480, 0}, {1, 1, 0},        {16384, 16384, 0}, {0, 480, -1},     {640, 0, -1},
    {-1, 480, -1}, {16385, 480, -1}, {640, 16385, -1},  {INT_MIN, 1, -1}, {INT_MAX, INT_MAX, -1},
};

TEST_F(WindowApi, ArgumentTablesBeforeWhileUpAndAfterShutDown) {
  auto expectDown = [](const char* when) {
    int width = 7;
    int height = 7;
    EXPECT_EQ(game::GetDrawTargetSize(&width, &height), -1) << when;
    EXPECT_EQ(width, 7) << when << ": nothing is written while down";
    EXPECT_EQ(game::GetMousePosition(&width, &height), -1) << when;
    EXPECT_EQ(game::IsMouseButtonDown(MouseButton::kLeft), -1) << when;
    EXPECT_EQ(game::GetMouseWheel(), 0) << when;
    EXPECT_EQ(game::GetTime(), -1.0) << when;
  };
  expectDown("before start-up");
  EXPECT_EQ(game::SetWindowTitle(nullptr), -1);
  EXPECT_EQ(game::SetWindowTitle("model-viewer: Dück.gltf"), 0);
  EXPECT_EQ(game::SetWindowResizable(true), 0);
  for (const Size& size : kSizesBeforeStartUp) {
    EXPECT_EQ(game::SetWindowSize(size.width, size.height), size.result)
        << size.width << " x " << size.height;
  }
  ASSERT_EQ(game::SetWindowSize(320, 200), 0);
  ASSERT_EQ(game::InitializeLibrary(), 0);

  int width = 0;
  int height = 0;
  ASSERT_EQ(game::GetDrawTargetSize(&width, &height), 0);
  EXPECT_EQ(width, 320) << "the headless target opens at the size asked before start-up";
  EXPECT_EQ(height, 200);
  EXPECT_EQ(game::GetDrawTargetSize(nullptr, &height), -1);
  EXPECT_EQ(game::GetDrawTargetSize(&width, nullptr), -1);
  int x = 5;
  int y = 5;
  EXPECT_EQ(game::GetMousePosition(&x, &y), 0);
  EXPECT_EQ(x, 0) << "no window, no pointer";
  EXPECT_EQ(y, 0);
  EXPECT_EQ(game::GetMousePosition(nullptr, &y), -1);
  EXPECT_EQ(game::GetMousePosition(&x, nullptr), -1);
  for (MouseButton button : {MouseButton::kLeft, MouseButton::kRight, MouseButton::kMiddle,
                             MouseButton::kCount, static_cast<MouseButton>(-3)}) {
    EXPECT_EQ(game::IsMouseButtonDown(button), 0) << static_cast<int>(button);
  }
  EXPECT_EQ(game::GetMouseWheel(), 0);
  EXPECT_EQ(game::SetWindowTitle(nullptr), -1);
  EXPECT_EQ(game::SetWindowTitle("after start-up"), 0);
  EXPECT_EQ(game::SetWindowResizable(false), 0);

  // The clock starts near 0 at start-up and never steps back.
  const double first = game::GetTime();
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 60.0);
  double previous = first;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(game::Present(), 0);
    const double now = game::GetTime();
    EXPECT_GE(now, previous);
    previous = now;
  }
  usleep(2000);
  EXPECT_GT(game::GetTime(), first) << "the clock moves";

  // Up, the limit is the device's: past it nothing changes.
  EXPECT_EQ(game::SetWindowSize(0, 10), -1);
  EXPECT_EQ(game::SetWindowSize(10, -10), -1);
  EXPECT_EQ(game::SetWindowSize(INT_MAX, 10), -1);
  ASSERT_EQ(game::GetDrawTargetSize(&width, &height), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(game::SetWindowSize(1, 1), 0);
  ASSERT_EQ(game::GetDrawTargetSize(&width, &height), 0);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
  ASSERT_EQ(game::ClearDrawTarget(), 0);
  ASSERT_EQ(game::Present(), 0);

  ASSERT_EQ(game::ShutdownLibrary(), 0);
  expectDown("after shut-down");
  const std::string log = Log();
  EXPECT_NE(log.find("start-up: headless (offscreen 320 x 200)"), std::string::npos) << log;
  EXPECT_NE(log.find("SetWindowSize: invalid argument (0 x 10 is not from 1 x 1 to"),
            std::string::npos)
      << log;
}

// Asked before a frame begins, the next frame is drawn at the new size; asked while one is
// recorded, that frame keeps its size and the one after it follows. Every pixel of each frame is
// its own background: none is stretched from the old size, none keeps stale rows.
TEST_F(WindowApi, HeadlessTargetFollowsSetWindowSize) {
  setenv("LIGHTING_DEMO_CAPTURE", dir_.c_str(), 1);
  setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "1,2,3,4,5", 1);
  ASSERT_EQ(game::SetWindowSize(320, 200), 0);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  struct Frame {
    Size before;  // asked before the frame begins ({0, 0}: nothing)
    Size during;  // asked once ClearDrawTarget has begun it
    int width;    // the frame's size
    int height;
    unsigned char rgb[3];
  };
  const Frame frames[] = {
      {{0, 0, 0}, {0, 0, 0}, 320, 200, {255, 0, 0}},
      {{803, 601, 0}, {0, 0, 0}, 803, 601, {0, 255, 0}},  // rows the device pads
      {{0, 0, 0}, {97, 1013, 0}, 803, 601, {0, 0, 255}},
      {{0, 0, 0}, {0, 0, 0}, 97, 1013, {255, 255, 0}},
      {{640, 480, 0}, {0, 0, 0}, 640, 480, {0, 255, 255}},
  };
  for (const Frame& frame : frames) {
    if (frame.before.width != 0) {
      ASSERT_EQ(game::SetWindowSize(frame.before.width, frame.before.height), 0);
    }
    ASSERT_EQ(game::SetBackgroundColor(
                  {frame.rgb[0] / 255.0f, frame.rgb[1] / 255.0f, frame.rgb[2] / 255.0f, 1.0f}),
              0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    if (frame.during.width != 0) {
      ASSERT_EQ(game::SetWindowSize(frame.during.width, frame.during.height), 0);
    }
    int width = 0;
    int height = 0;
    ASSERT_EQ(game::GetDrawTargetSize(&width, &height), 0);
    EXPECT_EQ(width, frame.width) << "the size the frame being recorded has";
    EXPECT_EQ(height, frame.height);
    ASSERT_EQ(game::Present(), 0);
  }
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(i + 1);
    ExpectFrame(static_cast<int>(i) + 1, frames[i].width, frames[i].height, frames[i].rgb);
  }
}

}  // namespace
