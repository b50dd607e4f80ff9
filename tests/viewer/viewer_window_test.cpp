// The model viewer in a window on a private Xvfb display: a held arrow key or + turns or moves the
// view, Escape and the window manager's close request end the run with 0.
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
