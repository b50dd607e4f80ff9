// The real demo on a private Xvfb display, disturbed from outside while it runs: its window
// unmapped (minimised) and mapped again, the input focus taken away and given back, and the
// window resized under it so that its swapchain no longer fits. Each run must go on drawing
// afterwards, report nothing through the validation layer, keep its log short, and end with 0
// on Escape.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "e2e_harness.h"

namespace game::e2e {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

constexpr double kStartTimeout = 30.0;  // lavapipe and the validation layer start slowly
constexpr double kExitTimeout = 10.0;
// For new frames to show: after a resize or a return the first frames rebuild the present
// images, which the sanitizer build with the validation layer on a busy machine stretches to
// seconds; a run that stopped drawing never shows one.
constexpr double kDrawingTimeout = 20.0;
constexpr const char* kTitle = "Lighting Demo";
// The presenting rate a FIFO run is paced to under Xvfb, which has no refresh of its own.
constexpr double kPacedFramesPerSecond = 60.0;
// A run logs start-up, shut-down and a few events; a line per frame would be hundreds.
constexpr int kMostLogLines = 40;

const std::vector<std::string> kDiagnosticVariables = {
    "LIGHTING_DEMO_HEADLESS", "LIGHTING_DEMO_FRAMES", "LIGHTING_DEMO_CAPTURE",
    "LIGHTING_DEMO_CAPTURE_FRAMES", "LIGHTING_DEMO_PRESENT_MODE"};

struct RunSummary {
  unsigned long long frames = 0;
  double seconds = 0.0;
  bool found = false;
};

class RunFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestOptions().program.empty()) << "--program=PATH is required";
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    dir_ = MakeTempDir("robust-e2e");
    ASSERT_FALSE(dir_.empty());
    CopyDataFiles();
  }

  void TearDown() override {
    if (!HasFailure()) RunTool({"rm", "-rf", dir_}, {}, 10.0, nullptr);
  }

  // Every file of the run folder beside the demo (its shaders, the model and its textures).
  void CopyDataFiles() {
    const Options& options = TestOptions();
    DIR* data = opendir(options.dataDir.c_str());
    ASSERT_NE(data, nullptr) << "cannot list " << options.dataDir;
    while (const dirent* entry = readdir(data)) {
      const std::string name = entry->d_name;
      const std::string source = options.dataDir + "/" + name;
      if (name == "." || name == ".." || name == "Log.txt" || source == options.program) continue;
      EXPECT_EQ(RunTool({"cp", source, dir_ + "/" + name}, {}, 10.0, nullptr), 0) << source;
    }
    closedir(data);
  }

  Env OnDisplay() const { return {{"DISPLAY", xvfb_.display()}}; }

  // Starts the demo and waits for its window; "" when none appeared.
  std::string Start() {
    SpawnSpec spec;
    spec.argv = {TestOptions().program};
    spec.workDir = dir_;
    spec.stdoutPath = dir_ + "/stdout.txt";
    spec.stderrPath = dir_ + "/stderr.txt";
    spec.unsetEnv = kDiagnosticVariables;
    spec.unsetEnv.push_back("WAYLAND_DISPLAY");
    spec.setEnv = OnDisplay();
    program_ = Process(spec);
    started_ = Now();
    std::string window = FindWindow(kTitle);
    // Past the slow first frames, so that what follows meets a running frame loop.
    usleep(700000);
    return window;
  }

  std::string FindWindow(const char* name) {
    std::string out;
    RunTool({"xdotool", "search", "--sync", "--name", std::string("^") + name + "$"}, OnDisplay(),
            kStartTimeout, &out);
    const std::size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(0, end);
  }

  int Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return RunTool(args, OnDisplay(), 10.0, nullptr);
  }

  std::string Checksum(const std::string& window) {
    std::string out;
    EXPECT_EQ(RunTool({"python3", TestOptions().tool, "checksum", window}, OnDisplay(), 10.0, &out),
              0);
    return out;
  }

  // The window shows new frames: a later look differs from the first. Looks are repeated for a
  // while, since a machine busy with other tests may present only a few frames a second.
  void ExpectDrawing(const std::string& window, const char* when) {
    const std::string first = Checksum(window);
    const double deadline = Now() + kDrawingTimeout;
    bool changed = false;
    while (!changed && Now() < deadline) {
      usleep(200000);
      changed = Checksum(window) != first;
    }
    EXPECT_TRUE(changed) << "no new frames " << when;
  }

  // An xmessage window to take the focus, kept until the test ends.
  std::string OpenOtherWindow() {
    SpawnSpec spec;
    spec.argv = {"xmessage", "-geometry", "+700+0", "focus elsewhere"};
    spec.setEnv = OnDisplay();
    other_ = Process(spec);
    return FindWindow("xmessage");
  }

  // Escape ends the run with 0 in well under a second; the log then holds the run's summary.
  void EndWithEscape() {
    Xdotool({"keydown", "Escape"});
    usleep(100000);
    Xdotool({"keyup", "Escape"});
    int code = -1;
    ASSERT_TRUE(program_.WaitFor(kExitTimeout, &code)) << "Escape did not end the run";
    EXPECT_EQ(code, 0);
    ended_ = Now();
  }

  // Log.txt records start-up and shut-down, has no validation message and no line per frame;
  // standard error has no validation message either.
  void ExpectCleanLog() {
    const std::string log = ReadFile(dir_ + "/Log.txt");
    EXPECT_NE(log.find("start-up"), std::string::npos) << log;
    EXPECT_NE(log.find("shut-down"), std::string::npos) << log;
    EXPECT_EQ(log.find("validation:"), std::string::npos) << log;
    int lines = 0;
    for (char c : log) lines += c == '\n' ? 1 : 0;
    EXPECT_LE(lines, kMostLogLines) << log;
    const std::string errors = ReadFile(dir_ + "/stderr.txt");
    EXPECT_EQ(errors.find("validation:"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Validation"), std::string::npos) << errors;
  }

  RunSummary Summary() {
    RunSummary summary;
    const std::string log = ReadFile(dir_ + "/Log.txt");
    const std::size_t at = log.find("shut-down: ");
    if (at != std::string::npos) {
      summary.found = std::sscanf(log.c_str() + at, "shut-down: %llu frames presented in %lf s",
                                  &summary.frames, &summary.seconds) == 2;
    }
    return summary;
  }

  // While the window was away for `away` seconds, nothing was presented: the run presented
  // fewer frames than a paced run of its whole length less that time could.
  void ExpectStoodStillFor(double away) {
    const RunSummary summary = Summary();
    ASSERT_TRUE(summary.found) << ReadFile(dir_ + "/Log.txt");
    const double wholeRun = ended_ - started_;
    const double mostFrames = kPacedFramesPerSecond * (wholeRun - away) + 30.0;
    EXPECT_LT(static_cast<double>(summary.frames), mostFrames)
        << summary.frames << " frames in a run of " << wholeRun << " s, " << away
        << " s of it with the window away";
    EXPECT_GT(summary.frames, 10u) << "the run hardly drew at all";
    RecordProperty("frames", static_cast<int>(summary.frames));
    RecordProperty("most_frames", static_cast<int>(mostFrames));
  }

  Xvfb xvfb_;
  std::string dir_;
  Process program_;
  Process other_;
  double started_ = 0.0;
  double ended_ = 0.0;
};

TEST_F(RunFaults, UnmappedWindowStandsStillAndGoesOnWhenMappedAgain) {
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window titled \"Lighting Demo\"";
  double away = 0.0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(Xdotool({"windowunmap", "--sync", window}), 0);
    const double hidden = Now();
    usleep(1500000);
    EXPECT_TRUE(program_.Running()) << "the run ended while its window was unmapped";
    ASSERT_EQ(Xdotool({"windowmap", "--sync", window}), 0);
    // With no window manager nothing gives the focus back on mapping; the user would.
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", window}), 0);
    away += Now() - hidden - 0.5;  // less a margin for the map and focus to arrive
    usleep(300000);
    ExpectDrawing(window, "after the window was mapped again");
  }
  EndWithEscape();
  ExpectStoodStillFor(away);
  ExpectCleanLog();
}

TEST_F(RunFaults, FocusLostAndRegainedAgainAndAgain) {
  const std::string window = Start();
  ASSERT_FALSE(window.empty());
  const std::string other = OpenOtherWindow();
  ASSERT_FALSE(other.empty()) << "xmessage did not appear";
  double away = 0.0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", other}), 0);
    const double lost = Now();
    usleep(300000);  // a frame already under way may still be presented
    const std::string still = Checksum(window);
    usleep(600000);
    EXPECT_EQ(Checksum(window), still) << "frames were presented while the window lacked focus";
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", window}), 0);
    away += Now() - lost - 0.4;
    usleep(200000);
    ExpectDrawing(window, "after the focus came back");
  }
  EndWithEscape();
  ExpectStoodStillFor(away);
  ExpectCleanLog();
}

// The window is not resizable, but another client can still resize it. The swapchain then no
// longer fits the surface (Xvfb reports it as suboptimal rather than out of date) and must be
// rebuilt, including for sizes far from the one it had, before the next frame is presented.
TEST_F(RunFaults, ResizedFromOutsideTheSwapchainIsRebuiltAndDrawingGoesOn) {
  const std::string window = Start();
  ASSERT_FALSE(window.empty());
  const std::pair<int, int> sizes[] = {{800, 600}, {320, 200}, {1, 1}, {1024, 768}, {640, 480}};
  for (const auto& [width, height] : sizes) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    SCOPED_TRACE(size);
    ASSERT_EQ(
        Xdotool({"windowsize", "--sync", window, std::to_string(width), std::to_string(height)}),
        0);
    usleep(400000);
    EXPECT_TRUE(program_.Running()) << "the run ended after a resize to " << size;
    // The checksum reads the window's first 640 x 480 pixels, so only windows that large.
    if (width >= 640 && height >= 480) ExpectDrawing(window, "after the resize");
  }
  // Resized again within one frame's time, several times over.
  for (int round = 0; round < 5; ++round) {
    Xdotool({"windowsize", window, round % 2 == 0 ? "700" : "600", "500"});
  }
  Xdotool({"windowsize", "--sync", window, "640", "480"});
  usleep(300000);
  ExpectDrawing(window, "after quick resizes");
  EndWithEscape();
  ExpectCleanLog();
}

// All three at once: resized while unmapped, mapped again without the focus, then focused.
TEST_F(RunFaults, ResizedWhileUnmappedThenRestored) {
  const std::string window = Start();
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(Xdotool({"windowunmap", "--sync", window}), 0);
  ASSERT_EQ(Xdotool({"windowsize", window, "900", "500"}), 0);
  usleep(500000);
  ASSERT_EQ(Xdotool({"windowmap", "--sync", window}), 0);
  usleep(300000);
  EXPECT_TRUE(program_.Running());
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", window}), 0);
  usleep(300000);
  ExpectDrawing(window, "after the window came back");
  EndWithEscape();
  ExpectCleanLog();
}

}  // namespace
}  // namespace game::e2e
