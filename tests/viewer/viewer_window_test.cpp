// The model viewer in a window on a private Xvfb display: its title and size, a held arrow key or
// + turns or moves the view, a left drag turns the model the way the pointer goes, a right drag
// pans it with the pointer, the wheel zooms in, a resized window shows the model unstretched,
// Escape and the window manager's close request end the run with 0. Viewers and
// the demo share one display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "picture_regions.h"
#include "png_image.h"
#include "window_pixels.h"

namespace {

using game::e2e::Process;
using game::e2e::RunTool;
using game::e2e::SpawnSpec;
using game::test::Picture;
using namespace game::test::regions;

const std::string kViewer = GAME_MODEL_VIEWER;
const std::string kTool = GAME_X11_TOOL;
const std::string kModel = std::string(GAME_TEST_CORPUS_DIR) + "/models/Duck/glTF/Duck.gltf";
// A flat model with a known front: four labelled squares (see picture_regions.h).
const std::string kLabelled = std::string(GAME_TEST_CORPUS_DIR) +
                              "/models/TextureCoordinateTest/glTF/TextureCoordinateTest.gltf";
constexpr double kDeadline = 30.0;  // seconds to wait for anything to happen on a busy machine

class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start());
    dir_ = game::e2e::MakeTempDir("viewer-window");
  }

  // Runs the viewer on the model and finds its window by the title it should have.
  void Start(const std::string& model, const std::string& title) {
    SpawnSpec spec;
    spec.argv = {kViewer, model};
    spec.workDir = dir_;
    spec.stderrPath = dir_ + "/stderr.txt";
    spec.setEnv = {{"DISPLAY", xvfb_.display()}};
    spec.unsetEnv = {
        "WAYLAND_DISPLAY",       "LIGHTING_DEMO_HEADLESS",       "LIGHTING_DEMO_FRAMES",
        "LIGHTING_DEMO_CAPTURE", "LIGHTING_DEMO_CAPTURE_FRAMES", "LIGHTING_DEMO_PRESENT_MODE"};
    viewer_ = Process(spec);
    ASSERT_GE(viewer_.pid(), 0);
    std::string out;
    RunTool({"xdotool", "search", "--sync", "--name", "^" + title + "$"}, Display(), kDeadline,
            &out);
    window_ = out.substr(0, out.find('\n'));
    ASSERT_FALSE(window_.empty()) << "no window titled " << title;
    // The window exists before the device and the first frame: until the viewer's background
    // shows in its corner, a still picture is an empty window, not a settled view.
    ASSERT_TRUE(ShowsTheBackground()) << "the viewer presented no frame";
  }

  // The window's corner shows the viewer's background (its dark slate, sRGB 38, 41, 48) within
  // kDeadline.
  bool ShowsTheBackground() {
    const unsigned char slate[3] = {38, 41, 48};
    for (const double start = game::e2e::Now(); game::e2e::Now() - start < kDeadline;) {
      std::vector<unsigned char> rgb;
      if (game::test::ReadWindowPixels(xvfb_.display(), std::stoul(window_), 1, 1, &rgb) &&
          rgb.size() == 3 && std::abs(rgb[0] - slate[0]) <= 1 && std::abs(rgb[1] - slate[1]) <= 1 &&
          std::abs(rgb[2] - slate[2]) <= 1) {
        return true;
      }
      usleep(100000);
    }
    return false;
  }

  void TearDown() override {
    const std::string log = game::e2e::ReadFile(dir_ + "/Log.txt");
    EXPECT_EQ(log.find("validation:"), std::string::npos) << log;
    RunTool({"rm", "-rf", dir_}, {}, 10.0, nullptr);
  }

  std::vector<std::pair<std::string, std::string>> Display() const {
    return {{"DISPLAY", xvfb_.display()}};
  }

  std::string Checksum() {
    std::string out;
    EXPECT_EQ(RunTool({"python3", kTool, "checksum", window_}, Display(), 10.0, &out), 0);
    return out;
  }

  // The window's picture once it has stayed the same for a whole second: the first frames, or
  // the last ones of a key just released, may still be on their way, and on a busy machine one
  // frame can take longer than the gap between two looks.
  std::string SteadyChecksum() {
    std::string previous = Checksum();
    double sameSince = game::e2e::Now();
    for (const double start = sameSince; game::e2e::Now() - start < kDeadline;) {
      usleep(200000);
      std::string current = Checksum();
      if (current != previous || current.empty()) {
        sameSince = game::e2e::Now();
      } else if (game::e2e::Now() - sameSince >= 1.0) {
        return current;
      }
      previous = current;
    }
    ADD_FAILURE() << "the window never settled";
    return previous;
  }

  int Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return RunTool(args, Display(), 10.0, nullptr);
  }

  // Holds the key until the window's picture changes (or the deadline passes).
  bool HoldUntilTheViewChanges(const char* key) {
    const std::string before = SteadyChecksum();
    // The still view stays still: nothing turns without a key.
    usleep(300000);
    EXPECT_EQ(Checksum(), before) << "the view moved by itself";
    Xdotool({"keydown", key});
    bool changed = false;
    for (const double start = game::e2e::Now(); !changed && game::e2e::Now() - start < kDeadline;) {
      usleep(100000);
      changed = Checksum() != before;
    }
    Xdotool({"keyup", key});
    return changed;
  }

  std::string Geometry() {
    std::string out;
    RunTool({"xdotool", "getwindowgeometry", window_}, Display(), 10.0, &out);
    const std::size_t at = out.find("Geometry: ");
    if (at == std::string::npos) return out;
    return out.substr(at + 10, out.find('\n', at) - at - 10);
  }

  // The window's picture once it has settled, width x height from its origin.
  Picture SteadyPicture(int width, int height) {
    SteadyChecksum();
    Picture picture;
    picture.width = width;
    picture.height = height;
    EXPECT_TRUE(game::test::ReadWindowPixels(xvfb_.display(), std::stoul(window_), width, height,
                                             &picture.rgb));
    return picture;
  }

  // Holds the button and moves the pointer by (dx, dy) in steps, a little time between each so
  // that frames see the motion, then lets go.
  void Drag(const char* button, int dx, int dy) {
    constexpr int kSteps = 8;
    Xdotool({"mousemove", "--window", window_, "480", "360"});
    usleep(100000);
    Xdotool({"mousedown", button});
    usleep(100000);
    for (int step = 0; step < kSteps; ++step) {
      Xdotool(
          {"mousemove_relative", "--", std::to_string(dx / kSteps), std::to_string(dy / kSteps)});
      usleep(50000);
    }
    usleep(100000);
    Xdotool({"mouseup", button});
  }

  int ExitCode() {
    int code = -1;
    EXPECT_TRUE(viewer_.WaitFor(kDeadline, &code)) << "the viewer did not end";
    return code;
  }

  game::e2e::Xvfb xvfb_;
  std::string dir_;
  Process viewer_;
  std::string window_;
};

TEST_F(ViewerWindow, ArrowAndZoomKeysChangeTheViewAndEscapeEndsTheRun) {
  Start(kModel, "model-viewer: Duck.gltf");
  EXPECT_EQ(Geometry(), "960x720") << "the viewer's window opens at 960 x 720";
  for (const char* key : {"Right", "Up", "equal", "minus", "KP_Add"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(HoldUntilTheViewChanges(key)) << "holding the key did not change the view";
  }
  Xdotool({"keydown", "Escape"});
  usleep(100000);
  Xdotool({"keyup", "Escape"});
  EXPECT_EQ(ExitCode(), 0) << game::e2e::ReadFile(dir_ + "/stderr.txt");
}

TEST_F(ViewerWindow, CloseRequestEndsTheRunWithZero) {
  Start(kModel, "model-viewer: Duck.gltf");
  SteadyChecksum();
  ASSERT_EQ(RunTool({"python3", kTool, "close", window_}, Display(), 10.0, nullptr), 0);
  EXPECT_EQ(ExitCode(), 0) << game::e2e::ReadFile(dir_ + "/stderr.txt");
}

// Head on, the labelled squares are as tall as one another. A left drag to the right brings the
// model's left side round (as --yaw -0.7 does: the top-left square comes nearer and shows
// taller); a right drag moves it with the pointer; a wheel step away from the user zooms in.
TEST_F(ViewerWindow, LeftDragTurnsTheModelRightDragPansItAndTheWheelZoomsIn) {
  Start(kLabelled, "model-viewer: TextureCoordinateTest.gltf");
  Extent squares[kSquares];
  const Picture front = SteadyPicture(960, 720);
  Squares(front, squares);
  ASSERT_GT(squares[kTopLeftYellow].pixels, 500) << "a square is missing";
  ASSERT_GT(squares[kTopRightOrange].pixels, 500);
  EXPECT_NEAR(squares[kTopLeftYellow].Height(), squares[kTopRightOrange].Height(), 3);
  const Extent frontShape = Silhouette(front);

  Drag("1", 160, 0);  // about 0.7 radians on a 720-pixel-high target
  const Picture turned = SteadyPicture(960, 720);
  Extent turnedSquares[kSquares];
  Squares(turned, turnedSquares);
  ASSERT_GT(turnedSquares[kTopLeftYellow].pixels, 300);
  ASSERT_GT(turnedSquares[kTopRightOrange].pixels, 300);
  EXPECT_GT(turnedSquares[kTopLeftYellow].Height(), turnedSquares[kTopRightOrange].Height() + 3)
      << "the drag turned the model the wrong way";
  EXPECT_LT(turnedSquares[kTopLeftYellow].CentreX(), turnedSquares[kTopRightOrange].CentreX());

  Xdotool({"key", "r"});  // back to the start view
  EXPECT_EQ(Silhouette(SteadyPicture(960, 720)).CentreX(), frontShape.CentreX());
  Drag("3", 120, 0);
  const Extent panned = Silhouette(SteadyPicture(960, 720));
  EXPECT_NEAR(panned.CentreX() - frontShape.CentreX(), 120.0, 40.0)
      << "the model did not follow the pointer";
  EXPECT_NEAR(panned.Height(), frontShape.Height(), 3) << "a pan does not zoom";

  Xdotool({"key", "f"});  // reframed: centred again
  const Extent reframed = Silhouette(SteadyPicture(960, 720));
  EXPECT_NEAR(reframed.CentreX(), frontShape.CentreX(), 1.0);
  Xdotool({"mousemove", "--window", window_, "480", "360"});
  Xdotool({"click", "4"});
  const Extent zoomed = Silhouette(SteadyPicture(960, 720));
  EXPECT_GT(zoomed.Height(), reframed.Height() * 1.1) << "one wheel step away did not zoom in";
}

// Resized by the window system, the viewer draws at the new size and the model keeps its shape.
TEST_F(ViewerWindow, ResizedWindowShowsTheModelUnstretched) {
  Start(kLabelled, "model-viewer: TextureCoordinateTest.gltf");
  const Extent before = Silhouette(SteadyPicture(960, 720));
  ASSERT_GT(before.pixels, 1000);
  ASSERT_EQ(Xdotool({"windowsize", "--sync", window_, "700", "300"}), 0);
  ASSERT_EQ(Geometry(), "700x300");
  const Extent after = Silhouette(SteadyPicture(700, 300));
  ASSERT_GT(after.pixels, 200);
  // The same vertical field of view: the model scales with the height, and its width with it.
  const double scale = 300.0 / 720.0;
  EXPECT_NEAR(after.Height(), before.Height() * scale, 4);
  EXPECT_NEAR(after.Width(), before.Width() * scale, 4) << "the model is stretched";
  EXPECT_NEAR(after.CentreX(), 350.0, 4);
}

// Viewers take no single-instance lock (two of them compare two models side by side), and the
// demo's lock is its own: a viewer neither stops the demo from starting nor is stopped by it,
// while the demo still refuses a second copy of itself.
TEST_F(ViewerWindow, SeveralViewersAndTheDemoShareADisplay) {
  const std::string viewerTitle = "model-viewer: Duck.gltf";
  Start(kModel, viewerTitle);
  const auto windows = [this](const std::string& title) {
    std::string out;
    RunTool({"xdotool", "search", "--name", "^" + title + "$"}, Display(), 10.0, &out);
    int count = 0;
    for (char c : out) count += c == '\n' ? 1 : 0;
    return count;
  };
  const auto launch = [this](const std::string& program, const std::string& dir,
                             std::vector<std::string> arguments) {
    SpawnSpec spec;
    spec.argv = {program};
    spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
    spec.workDir = dir;
    spec.stderrPath = dir + "/stderr.txt";
    spec.setEnv = {{"DISPLAY", xvfb_.display()}};
    spec.unsetEnv = {"WAYLAND_DISPLAY", "LIGHTING_DEMO_HEADLESS", "LIGHTING_DEMO_FRAMES"};
    return Process(spec);
  };
  const auto waitForWindows = [&](const std::string& title, int count) {
    for (const double start = game::e2e::Now(); game::e2e::Now() - start < kDeadline;) {
      if (windows(title) >= count) return true;
      usleep(100000);
    }
    return false;
  };
  const std::string secondDir = game::e2e::MakeTempDir("viewer-second");
  Process second = launch(kViewer, secondDir, {kModel});
  ASSERT_TRUE(waitForWindows(viewerTitle, 2)) << "the second viewer opened no window";
  const std::string demoDir = game::e2e::MakeTempDir("viewer-demo");
  ASSERT_EQ(RunTool({"cp", "-r", std::string(GAME_RUN_DIR) + "/.", demoDir}, {}, 30.0, nullptr), 0);
  std::remove((demoDir + "/Log.txt").c_str());
  Process demo = launch(GAME_DEMO, demoDir, {});
  ASSERT_TRUE(waitForWindows("Lighting Demo", 1)) << "the demo did not start beside the viewers";
  usleep(500000);
  EXPECT_TRUE(viewer_.Running());
  EXPECT_TRUE(second.Running());
  EXPECT_TRUE(demo.Running());
  const std::string againDir = game::e2e::MakeTempDir("viewer-demo-again");
  Process again = launch(GAME_DEMO, againDir, {});
  int code = -1;
  ASSERT_TRUE(again.WaitFor(kDeadline, &code)) << "a second demo ran beside the first";
  EXPECT_EQ(code, 255);
  EXPECT_NE(game::e2e::ReadFile(againDir + "/stderr.txt").find("another copy is already running"),
            std::string::npos);
  for (Process* process : {&second, &demo, &viewer_}) {
    process->Kill(SIGTERM);
    ASSERT_TRUE(process->WaitFor(kDeadline, &code));
    EXPECT_EQ(code, 0);
  }
  for (const std::string& dir : {secondDir, demoDir, againDir}) {
    EXPECT_EQ(game::e2e::ReadFile(dir + "/Log.txt").find("validation:"), std::string::npos);
    RunTool({"rm", "-rf", dir}, {}, 10.0, nullptr);
  }
}

}  // namespace
