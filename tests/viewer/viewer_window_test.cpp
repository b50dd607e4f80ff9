// The model viewer in a window on a private Xvfb display: a held arrow key or + turns or moves the
// view, Escape and the window manager's close request end the run with 0; viewers and the demo
// share one display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using game::e2e::Process;
using game::e2e::RunTool;
using game::e2e::SpawnSpec;

const std::string kViewer = GAME_MODEL_VIEWER;
const std::string kTool = GAME_X11_TOOL;
const std::string kModel = std::string(GAME_TEST_CORPUS_DIR) + "/models/Duck/glTF/Duck.gltf";
constexpr double kDeadline = 30.0;  // seconds to wait for anything to happen on a busy machine

class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start());
    dir_ = game::e2e::MakeTempDir("viewer-window");
    SpawnSpec spec;
    spec.argv = {kViewer, kModel};
    spec.workDir = dir_;
    spec.stderrPath = dir_ + "/stderr.txt";
    spec.setEnv = {{"DISPLAY", xvfb_.display()}};
    spec.unsetEnv = {
        "WAYLAND_DISPLAY",       "LIGHTING_DEMO_HEADLESS",       "LIGHTING_DEMO_FRAMES",
        "LIGHTING_DEMO_CAPTURE", "LIGHTING_DEMO_CAPTURE_FRAMES", "LIGHTING_DEMO_PRESENT_MODE"};
    viewer_ = Process(spec);
    ASSERT_GE(viewer_.pid(), 0);
    std::string out;
    RunTool({"xdotool", "search", "--sync", "--name", "^Lighting Demo$"}, Display(), kDeadline,
            &out);
    window_ = out.substr(0, out.find('\n'));
    ASSERT_FALSE(window_.empty()) << "no window appeared";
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
  SteadyChecksum();
  ASSERT_EQ(RunTool({"python3", kTool, "close", window_}, Display(), 10.0, nullptr), 0);
  EXPECT_EQ(ExitCode(), 0) << game::e2e::ReadFile(dir_ + "/stderr.txt");
}

// Viewers take no single-instance lock (two of them compare two models side by side), and the
// demo's lock is its own: a viewer neither stops the demo from starting nor is stopped by it,
// while the demo still refuses a second copy of itself.
TEST_F(ViewerWindow, SeveralViewersAndTheDemoShareADisplay) {
  const auto windows = [this]() {
    std::string out;
    RunTool({"xdotool", "search", "--name", "^Lighting Demo$"}, Display(), 10.0, &out);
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
  const auto waitForWindows = [&](int count) {
    for (const double start = game::e2e::Now(); game::e2e::Now() - start < kDeadline;) {
      if (windows() >= count) return true;
      usleep(100000);
    }
    return false;
  };
  const std::string secondDir = game::e2e::MakeTempDir("viewer-second");
  Process second = launch(kViewer, secondDir, {kModel});
  ASSERT_TRUE(waitForWindows(2)) << "the second viewer opened no window";
  const std::string demoDir = game::e2e::MakeTempDir("viewer-demo");
  ASSERT_EQ(RunTool({"cp", "-r", std::string(GAME_RUN_DIR) + "/.", demoDir}, {}, 30.0, nullptr), 0);
  std::remove((demoDir + "/Log.txt").c_str());
  Process demo = launch(GAME_DEMO, demoDir, {});
  ASSERT_TRUE(waitForWindows(3)) << "the demo did not start beside the viewers";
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
