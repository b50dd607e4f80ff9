// End-to-end runs of the program under test (the frame probe, or the demo itself) on private
// Xvfb displays: window, keys, close request, single instance, no display, the inactive hold,
// pacing and headless capture. Every run must leave a Log.txt without validation messages.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "png_image.h"

namespace game::e2e {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

constexpr double kStartTimeout = 20.0;  // lavapipe and the validation layer start slowly
constexpr const char* kTitle = "Lighting Demo";
constexpr double kSettleTimeout = 20.0;  // for a window to stand still, or to move again
constexpr double kStillSeconds = 1.5;    // one frame shown this long: the run is held
// From an Escape, a close request or a stop to the end of the run: the run's own shut-down with
// the validation layer, which a busy machine slows as much as the start.
constexpr double kEndTimeout = 20.0;

const std::vector<std::string> kDiagnosticVariables = {
    "LIGHTING_DEMO_HEADLESS", "LIGHTING_DEMO_FRAMES", "LIGHTING_DEMO_CAPTURE",
    "LIGHTING_DEMO_CAPTURE_FRAMES", "LIGHTING_DEMO_PRESENT_MODE"};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TestOptions().program.empty()) << "--program=PATH is required";
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
  }

  // A fresh working folder with a copy of every file of the data folder (the model's buffers
  // and textures too), removed again when the test passes.
  std::string MakeWorkDir() {
    std::string dir = MakeTempDir("core-e2e");
    workDirs_.push_back(dir);
    const Options& options = TestOptions();
    if (options.dataDir.empty()) return dir;
    DIR* data = opendir(options.dataDir.c_str());
    if (data == nullptr) {
      ADD_FAILURE() << "cannot list " << options.dataDir;
      return dir;
    }
    while (const dirent* entry = readdir(data)) {
      std::string name = entry->d_name;
      std::string source = options.dataDir;
      source.append("/").append(name);
      if (name == "." || name == ".." || name == "Log.txt" || source == options.program) continue;
      std::string target = dir;
      target.append("/").append(name);
      EXPECT_EQ(RunTool({"cp", source, target}, {}, 10.0, nullptr), 0) << source;
    }
    closedir(data);
    return dir;
  }

  void TearDown() override {
    if (HasFailure()) return;  // keep the folders of a failed test for a look
    for (const std::string& dir : workDirs_) {
      RunTool({"rm", "-rf", dir}, {}, 10.0, nullptr);
    }
  }

  // stream: the name the run's standard output and error files start with in dir.
  Process Launch(const std::string& dir, const std::string& display, const Env& extra = {},
                 const std::vector<std::string>& prefix = {}, const std::string& stream = "std") {
    SpawnSpec spec;
    spec.argv = prefix;
    spec.argv.push_back(TestOptions().program);
    spec.workDir = dir;
    spec.stdoutPath = dir + "/" + stream + "out.txt";
    spec.stderrPath = dir + "/" + stream + "err.txt";
    spec.unsetEnv = kDiagnosticVariables;
    spec.unsetEnv.push_back("WAYLAND_DISPLAY");
    if (display.empty()) {
      spec.unsetEnv.push_back("DISPLAY");
    } else {
      spec.setEnv.emplace_back("DISPLAY", display);
    }
    for (const auto& entry : extra) spec.setEnv.push_back(entry);
    return Process(spec);
  }

  Env OnDisplay(const std::string& display) const { return {{"DISPLAY", display}}; }

  // The program's window on the display, or "" when none appears in time.
  std::string FindWindow(const std::string& display, const char* name = kTitle) {
    std::string out;
    std::string pattern = std::string("^") + name + "$";
    RunTool({"xdotool", "search", "--sync", "--name", pattern}, OnDisplay(display), kStartTimeout,
            &out);
    std::size_t end = out.find('\n');
    return end == std::string::npos ? out : out.substr(0, end);
  }

  int Xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return RunTool(args, OnDisplay(display), 10.0, nullptr);
  }

  void TapEscape(const std::string& display) {
    Xdotool(display, {"keydown", "Escape"});
    usleep(100000);
    Xdotool(display, {"keyup", "Escape"});
  }

  std::string Checksum(const std::string& display, const std::string& window) {
    std::string out;
    EXPECT_EQ(RunTool({"python3", TestOptions().tool, "checksum", window}, OnDisplay(display), 10.0,
                      &out),
              0);
    return out;
  }

  // The window's checksum once it has stayed the same for kStillSeconds of looks, or "" when it
  // has not done so within kSettleTimeout.
  std::string WaitUntilStill(const std::string& display, const std::string& window) {
    std::string shown = Checksum(display, window);
    double since = Now();
    const double deadline = since + kSettleTimeout;
    while (Now() < deadline) {
      usleep(200000);
      const std::string look = Checksum(display, window);
      if (look != shown) {
        shown = look;
        since = Now();
      } else if (Now() - since >= kStillSeconds) {
        return shown;
      }
    }
    return "";
  }

  // The window shows a frame other than `from` within kSettleTimeout.
  bool ChangesFrom(const std::string& display, const std::string& window, const std::string& from) {
    const double deadline = Now() + kSettleTimeout;
    while (Now() < deadline) {
      if (Checksum(display, window) != from) return true;
      usleep(200000);
    }
    return false;
  }

  // Log.txt exists, records start-up and shut-down, and neither it nor stderr holds a
  // validation message.
  void ExpectCleanRun(const std::string& dir, bool startedUp = true) {
    std::string log = ReadFile(dir + "/Log.txt");
    EXPECT_NE(log.find("start-up"), std::string::npos) << dir << " Log.txt:\n" << log;
    if (startedUp) {
      EXPECT_NE(log.find("shut-down"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("validation:"), std::string::npos) << log;
    std::string errors = ReadFile(dir + "/stderr.txt");
    EXPECT_EQ(errors.find("validation:"), std::string::npos) << errors;
  }

  // A copy refused by the single-instance lock says so on standard error only: it never opens
  // Log.txt, which may be the running copy's.
  void ExpectRefusedCopy(const std::string& dir, const std::string& errorsName) {
    const std::string errors = ReadFile(dir + "/" + errorsName);
    EXPECT_NE(errors.find("another copy is already running"), std::string::npos) << errors;
    EXPECT_NE(errors.find("start-up failed"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("validation:"), std::string::npos) << errors;
  }

  double LoggedFrameRate(const std::string& dir) {
    std::string log = ReadFile(dir + "/Log.txt");
    std::size_t at = log.find("shut-down: ");
    if (at == std::string::npos) return -1.0;
    unsigned long long frames = 0;
    double seconds = 0.0;
    double rate = -1.0;
    if (std::sscanf(log.c_str() + at, "shut-down: %llu frames presented in %lf s (%lf", &frames,
                    &seconds, &rate) != 3) {
      return -1.0;
    }
    return rate;
  }

  // Polls the file until it holds text; false when the deadline passes first.
  bool WaitForText(const std::string& path, const std::string& text, double seconds) {
    const double deadline = Now() + seconds;
    while (ReadFile(path).find(text) == std::string::npos) {
      if (Now() >= deadline) return false;
      usleep(20000);
    }
    return true;
  }

  // Polls the display until no window has the program's title.
  bool NoWindowLeft(const std::string& display) {
    const double deadline = Now() + kSettleTimeout;
    for (;;) {
      std::string out;
      RunTool({"xdotool", "search", "--name", std::string("^") + kTitle + "$"}, OnDisplay(display),
              10.0, &out);
      if (out.empty()) return true;
      if (Now() >= deadline) return false;
      usleep(20000);
    }
  }

  // Polls the window until its pixels change: the run is presenting frames.
  bool WaitForFrames(const std::string& display, const std::string& window, double seconds) {
    const double deadline = Now() + seconds;
    const std::string first = Checksum(display, window);
    while (Checksum(display, window) == first) {
      if (Now() >= deadline) return false;
      usleep(20000);
    }
    return true;
  }

  Xvfb xvfb_;
  std::vector<std::string> workDirs_;
};

TEST_F(EndToEnd, WindowIsSizedAndTitledAndEscapeEndsTheRun) {
  const std::string dir = MakeWorkDir();
  Process program = Launch(dir, xvfb_.display());
  const std::string window = FindWindow(xvfb_.display());
  ASSERT_FALSE(window.empty()) << "no window titled \"Lighting Demo\"";
  std::string geometry;
  RunTool({"xwininfo", "-id", window}, OnDisplay(xvfb_.display()), 10.0, &geometry);
  EXPECT_NE(geometry.find("Width: 640"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 480"), std::string::npos) << geometry;
  std::string name;
  RunTool({"xprop", "-id", window, "WM_NAME"}, OnDisplay(xvfb_.display()), 10.0, &name);
  EXPECT_NE(name.find("\"Lighting Demo\""), std::string::npos) << name;
  std::string hints;
  RunTool({"xprop", "-id", window, "WM_NORMAL_HINTS"}, OnDisplay(xvfb_.display()), 10.0, &hints);
  EXPECT_NE(hints.find("program specified minimum size: 640 by 480"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 640 by 480"), std::string::npos) << hints;

  usleep(500000);
  EXPECT_TRUE(program.Running());
  TapEscape(xvfb_.display());
  int code = -1;
  ASSERT_TRUE(program.WaitFor(kStartTimeout, &code)) << "Escape did not end the run";
  EXPECT_EQ(code, 0);
  ExpectCleanRun(dir);
}

TEST_F(EndToEnd, QuickTapOfEscapeBetweenTwoFramesIsNotLost) {
  const std::string dir = MakeWorkDir();
  Process program = Launch(dir, xvfb_.display());
  ASSERT_FALSE(FindWindow(xvfb_.display()).empty());
  usleep(500000);
  // Press and release reach the program together, between two of its looks at the keys.
  ASSERT_EQ(RunTool({"python3", TestOptions().tool, "tap", "Escape"}, OnDisplay(xvfb_.display()),
                    10.0, nullptr),
            0);
  int code = -1;
  ASSERT_TRUE(program.WaitFor(kEndTimeout, &code)) << "a quick tap of Escape was lost";
  EXPECT_EQ(code, 0);
  ExpectCleanRun(dir);
}

TEST_F(EndToEnd, CloseRequestEndsTheRunWithZero) {
  const std::string dir = MakeWorkDir();
  Process program = Launch(dir, xvfb_.display());
  const std::string window = FindWindow(xvfb_.display());
  ASSERT_FALSE(window.empty());
  // The window exists before the device and the pipelines: the request goes to a run that is
  // presenting frames, however long its start took.
  ASSERT_TRUE(WaitForFrames(xvfb_.display(), window, kStartTimeout)) << "no frames presented";
  ASSERT_EQ(RunTool({"python3", TestOptions().tool, "close", window}, OnDisplay(xvfb_.display()),
                    10.0, nullptr),
            0);
  int code = -1;
  ASSERT_TRUE(program.WaitFor(kEndTimeout, &code)) << "the close request did not end the run";
  EXPECT_EQ(code, 0);
  ExpectCleanRun(dir);
}

TEST_F(EndToEnd, SecondCopyIsRefusedWhileTheFirstRuns) {
  const std::string firstDir = MakeWorkDir();
  Process first = Launch(firstDir, xvfb_.display());
  const std::string firstWindow = FindWindow(xvfb_.display());
  ASSERT_FALSE(firstWindow.empty());
  ASSERT_TRUE(WaitForFrames(xvfb_.display(), firstWindow, kStartTimeout)) << "no frames presented";

  const std::string secondDir = MakeWorkDir();
  Process second = Launch(secondDir, xvfb_.display());
  int code = -1;
  ASSERT_TRUE(second.WaitFor(kStartTimeout, &code)) << "the second copy kept running";
  EXPECT_EQ(code, 255);
  ExpectRefusedCopy(secondDir, "stderr.txt");
  EXPECT_TRUE(first.Running()) << "the first copy must keep running";

  TapEscape(xvfb_.display());
  ASSERT_TRUE(first.WaitFor(kEndTimeout, &code));
  EXPECT_EQ(code, 0);
  ExpectCleanRun(firstDir);

  // Once the first has ended, a new copy starts normally; a killed copy does not block either.
  for (bool killFirst : {true, false}) {
    const std::string dir = MakeWorkDir();
    Process next = Launch(dir, xvfb_.display());
    const std::string window = FindWindow(xvfb_.display());
    ASSERT_FALSE(window.empty()) << "a later copy did not start";
    ASSERT_TRUE(WaitForFrames(xvfb_.display(), window, kStartTimeout)) << "no frames presented";
    if (killFirst) {
      next.Kill(SIGKILL);
      // The X server drops a killed client's window once it sees the connection closed; until
      // then the next search would find the dead copy's window.
      ASSERT_TRUE(NoWindowLeft(xvfb_.display())) << "the killed copy's window stayed";
      continue;
    }
    TapEscape(xvfb_.display());
    ASSERT_TRUE(next.WaitFor(kEndTimeout, &code));
    EXPECT_EQ(code, 0);
    ExpectCleanRun(dir);
  }
}

// A second copy started in the running copy's folder is refused without touching its Log.txt:
// the first copy's log keeps its lines from its start-up line on, with no hole of NUL bytes.
TEST_F(EndToEnd, SecondCopyInTheSameFolderLeavesTheRunningCopysLogAlone) {
  const std::string dir = MakeWorkDir();
  Process first = Launch(dir, xvfb_.display());
  ASSERT_FALSE(FindWindow(xvfb_.display()).empty());
  ASSERT_TRUE(WaitForText(dir + "/Log.txt", "present mode:", kStartTimeout));
  Process second = Launch(dir, xvfb_.display(), {}, {}, "second-std");
  int code = -1;
  ASSERT_TRUE(second.WaitFor(kStartTimeout, &code)) << "the second copy kept running";
  EXPECT_EQ(code, 255);
  ExpectRefusedCopy(dir, "second-stderr.txt");
  EXPECT_TRUE(first.Running());
  TapEscape(xvfb_.display());
  ASSERT_TRUE(first.WaitFor(kEndTimeout, &code));
  EXPECT_EQ(code, 0);
  const std::string log = ReadFile(dir + "/Log.txt");
  EXPECT_EQ(log.rfind("start-up: windowed", 0), 0U) << "the first lines are gone:\n" << log;
  EXPECT_EQ(log.find('\0'), std::string::npos) << "NUL bytes in the log";
  EXPECT_EQ(log.find("another copy"), std::string::npos) << log;
  ExpectCleanRun(dir);
}

// Headless runs take no lock and may overlap in one folder: the log then holds both runs'
// lines, the later run's appended rather than cutting the earlier one's off.
TEST_F(EndToEnd, OverlappingHeadlessRunsInOneFolderKeepBothRunsLines) {
  const std::string dir = MakeWorkDir();
  const Env headless = {{"LIGHTING_DEMO_HEADLESS", "1"}, {"LIGHTING_DEMO_FRAMES", "400"}};
  Process first = Launch(dir, "", headless);
  ASSERT_TRUE(WaitForText(dir + "/Log.txt", "present mode:", kStartTimeout));
  Process second = Launch(dir, "", headless, {}, "second-std");
  int code = -1;
  ASSERT_TRUE(first.WaitFor(60.0, &code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(second.WaitFor(60.0, &code));
  EXPECT_EQ(code, 0);
  const std::string log = ReadFile(dir + "/Log.txt");
  const auto count = [&log](const std::string& text) {
    int found = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count("start-up: headless"), 2) << log;
  EXPECT_EQ(count("shut-down: 400 frames"), 2) << log;
  EXPECT_EQ(log.rfind("start-up: headless", 0), 0U) << log;
  EXPECT_EQ(log.find('\0'), std::string::npos) << "NUL bytes in the log";
  EXPECT_EQ(log.find("validation:"), std::string::npos) << log;
}

// The display goes away at points of start-up before the window exists, while SDL makes its
// connections and the library its own: Xlib's default would end the run with 1 (which for the
// viewer means a refused model). Every cut ends with 69 and the lines that say why.
TEST_F(EndToEnd, DisplayLostDuringStartUpEndsWithItsOwnStatus) {
  std::string cutter = TestOptions().tool;
  cutter = cutter.substr(0, cutter.rfind('/') + 1) + "display_cutter.py";
  for (const char* bytes : {"50", "200", "1000", "3000"}) {
    SCOPED_TRACE(std::string("cut after ") + bytes + " bytes");
    const std::string dir = MakeWorkDir();
    SpawnSpec spec;
    spec.argv = {"python3", cutter, xvfb_.display(), bytes};
    spec.stdoutPath = dir + "/cutter.txt";
    Process proxy(spec);
    ASSERT_TRUE(WaitForText(dir + "/cutter.txt", "\n", 10.0)) << "the cutter did not start";
    std::string display = ReadFile(dir + "/cutter.txt");
    display = display.substr(0, display.find('\n'));
    Process program = Launch(dir, display);
    int code = -1;
    ASSERT_TRUE(program.WaitFor(kStartTimeout, &code)) << "the run did not end";
    proxy.Kill(SIGTERM);
    EXPECT_EQ(code, 69);
    const std::string log = ReadFile(dir + "/Log.txt");
    EXPECT_NE(log.find("display " + display + ": the connection to the display was lost"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("exit status 69: the display was lost"), std::string::npos) << log;
    ExpectCleanRun(dir, false);
  }
}

// The lock is keyed on the display, not on the text naming it: ":N.0" (screen 0) and "unix:N"
// (the local socket spelled out) are the display ":N" already in use.
TEST_F(EndToEnd, SecondCopyIsRefusedUnderAnotherSpellingOfTheDisplay) {
  const std::string number = xvfb_.display().substr(1);
  const std::string firstDir = MakeWorkDir();
  Process first = Launch(firstDir, xvfb_.display());
  ASSERT_FALSE(FindWindow(xvfb_.display()).empty());
  for (const std::string& spelling : {":" + number + ".0", "unix:" + number}) {
    const std::string dir = MakeWorkDir();
    Process second = Launch(dir, spelling);
    int code = -1;
    ASSERT_TRUE(second.WaitFor(kStartTimeout, &code)) << spelling << ": the second copy ran";
    EXPECT_EQ(code, 255) << spelling;
    ExpectRefusedCopy(dir, "stderr.txt");
  }
  EXPECT_TRUE(first.Running());
  TapEscape(xvfb_.display());
  int code = -1;
  ASSERT_TRUE(first.WaitFor(kEndTimeout, &code));
  EXPECT_EQ(code, 0);
  ExpectCleanRun(firstDir);
}

// The X server is killed while the program presents (or waits, inactive): the run ends in
// order with a line naming the display, releases everything (the validation layer would report
// what is left), writes the shut-down line, and exits with 69, not with Xlib's 1.
TEST_F(EndToEnd, LostDisplayEndsTheRunInOrderWithItsOwnStatus) {
  struct Case {
    const char* what;
    const char* presentMode;
    bool inactive;
  };
  const Case cases[] = {{"presenting, fifo", "fifo", false},
                        {"presenting, immediate", "immediate", false},
                        {"held while inactive", "fifo", true}};
  for (const Case& c : cases) {
    Xvfb doomed;
    ASSERT_TRUE(doomed.Start()) << c.what;
    const std::string dir = MakeWorkDir();
    Process program =
        Launch(dir, doomed.display(), {{"LIGHTING_DEMO_PRESENT_MODE", c.presentMode}});
    const std::string window = FindWindow(doomed.display());
    ASSERT_FALSE(window.empty()) << c.what;
    ASSERT_TRUE(WaitForFrames(doomed.display(), window, kStartTimeout)) << c.what;
    Process message;
    if (c.inactive) {
      SpawnSpec spec;
      spec.argv = {"xmessage", "-geometry", "+0+0", "focus elsewhere"};
      spec.setEnv = OnDisplay(doomed.display());
      message = Process(spec);
      const std::string other = FindWindow(doomed.display(), "xmessage");
      ASSERT_FALSE(other.empty()) << "xmessage did not appear";
      ASSERT_EQ(Xdotool(doomed.display(), {"windowfocus", "--sync", other}), 0);
    }
    ASSERT_TRUE(program.Running()) << c.what;
    ASSERT_TRUE(doomed.Kill()) << c.what;
    int code = -1;
    ASSERT_TRUE(program.WaitFor(kStartTimeout, &code)) << c.what << ": the run did not end";
    EXPECT_EQ(code, 69) << c.what;
    const std::string log = ReadFile(dir + "/Log.txt");
    const std::string lost =
        "display " + doomed.display() + ": the connection to the display was lost";
    EXPECT_NE(log.find(lost), std::string::npos) << c.what << ":\n" << log;
    EXPECT_LT(log.find(lost), log.find("shut-down: ")) << c.what << ":\n" << log;
    EXPECT_NE(log.find("exit status 69: the display was lost"), std::string::npos) << log;
    ExpectCleanRun(dir);
  }
}

// SIGINT and SIGTERM end a headless run as a closed window ends a windowed one; a windowed run
// gets them from SDL as a close request, which the library's own handlers must leave alone.
// SIGHUP (the terminal closed) and SIGQUIT end either kind in the same order.
TEST_F(EndToEnd, StopSignalEndsTheRunInOrder) {
  struct Case {
    int signal;
    const char* name;
    bool headless;
    bool logged;  // the library's own handler took it (a window's SIGINT and SIGTERM are SDL's)
  };
  const Case cases[] = {{SIGINT, "SIGINT", true, true},   {SIGTERM, "SIGTERM", true, true},
                        {SIGHUP, "SIGHUP", true, true},   {SIGQUIT, "SIGQUIT", true, true},
                        {SIGINT, "SIGINT", false, false}, {SIGTERM, "SIGTERM", false, false},
                        {SIGHUP, "SIGHUP", false, true},  {SIGQUIT, "SIGQUIT", false, true}};
  for (const Case& c : cases) {
    const std::string name = c.name;
    const std::string what = name + (c.headless ? ", headless" : ", windowed");
    const std::string dir = MakeWorkDir();
    const std::string captures = dir + "/captures";
    ASSERT_EQ(mkdir(captures.c_str(), 0755), 0);
    // No frame limit: only the signal ends it. The first frame's capture shows the loop runs.
    Env env = {{"LIGHTING_DEMO_CAPTURE", captures}};
    if (c.headless) env.emplace_back("LIGHTING_DEMO_HEADLESS", "1");
    Process program = Launch(dir, c.headless ? "" : xvfb_.display(), env);
    const double deadline = Now() + 60.0;
    while (!FileExists(captures + "/frame-0001.png") && program.Running() && Now() < deadline) {
      usleep(20000);
    }
    ASSERT_TRUE(program.Running()) << what << ": the run ended by itself";
    ASSERT_TRUE(FileExists(captures + "/frame-0001.png")) << what << ": no frame presented";
    ASSERT_EQ(kill(program.pid(), c.signal), 0);
    int code = -1;
    ASSERT_TRUE(program.WaitFor(kStartTimeout, &code)) << what << " did not end the run";
    EXPECT_EQ(code, 0) << what;
    const std::string log = ReadFile(dir + "/Log.txt");
    const std::string line = name + " received: the run ends as after a closed window";
    EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << what << ":\n" << log;
    unsigned long long frames = 0;
    const std::size_t at = log.find("shut-down: ");
    ASSERT_NE(at, std::string::npos) << what << ":\n" << log;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "shut-down: %llu frames", &frames), 1) << log;
    EXPECT_GE(frames, 1U) << what << ":\n" << log;
    ExpectCleanRun(dir);
  }
}

// A link in place of Log.txt or of a capture is not followed: the files it points to stay as
// they were, the run goes on and says why on standard error.
TEST_F(EndToEnd, WrittenFilesDoNotFollowLinksInTheRunFolder) {
  const std::string dir = MakeWorkDir();
  const std::string outside = MakeWorkDir();
  const std::string captures = dir + "/captures";
  ASSERT_EQ(mkdir(captures.c_str(), 0755), 0);
  for (const char* name : {"log-target.txt", "capture-target.png"}) {
    FILE* file = std::fopen((outside + "/" + name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("precious\n", file);
    std::fclose(file);
  }
  ASSERT_EQ(symlink((outside + "/log-target.txt").c_str(), (dir + "/Log.txt").c_str()), 0);
  ASSERT_EQ(
      symlink((outside + "/capture-target.png").c_str(), (captures + "/frame-0001.png").c_str()),
      0);
  Process program = Launch(dir, "",
                           {{"LIGHTING_DEMO_HEADLESS", "1"},
                            {"LIGHTING_DEMO_FRAMES", "2"},
                            {"LIGHTING_DEMO_CAPTURE", captures},
                            {"LIGHTING_DEMO_CAPTURE_FRAMES", "1,2"}});
  int code = -1;
  ASSERT_TRUE(program.WaitFor(60.0, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(outside + "/log-target.txt"), "precious\n");
  EXPECT_EQ(ReadFile(outside + "/capture-target.png"), "precious\n");
  const std::string errors = ReadFile(dir + "/stderr.txt");
  EXPECT_NE(errors.find("Log.txt: the log is not written (it is a symbolic link)"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("validation:"), std::string::npos) << errors;
  game::test::Picture picture;
  int channels = 0;
  EXPECT_TRUE(game::test::ReadPng(captures + "/frame-0002.png", &picture, &channels));
}

TEST_F(EndToEnd, CopiesOnTwoDisplaysDoNotCollide) {
  Xvfb other;
  ASSERT_TRUE(other.Start());
  const std::string firstDir = MakeWorkDir();
  const std::string secondDir = MakeWorkDir();
  Process first = Launch(firstDir, xvfb_.display());
  Process second = Launch(secondDir, other.display());
  ASSERT_FALSE(FindWindow(xvfb_.display()).empty());
  ASSERT_FALSE(FindWindow(other.display()).empty());
  usleep(300000);
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(second.Running());
  TapEscape(xvfb_.display());
  TapEscape(other.display());
  int code = -1;
  ASSERT_TRUE(first.WaitFor(kEndTimeout, &code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(second.WaitFor(kEndTimeout, &code));
  EXPECT_EQ(code, 0);
  ExpectCleanRun(firstDir);
  ExpectCleanRun(secondDir);
}

TEST_F(EndToEnd, NoDisplayFailsAtOnceWithoutOpeningDataFiles) {
  const std::string dir = MakeWorkDir();
  // LeakSanitizer cannot run under ptrace; in sanitizer builds the leak check is off here.
  Process program =
      Launch(dir, "", {{"ASAN_OPTIONS", "detect_leaks=0"}},
             {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", dir + "/trace.txt"});
  int code = -1;
  ASSERT_TRUE(program.WaitFor(kStartTimeout, &code)) << "with no display the run did not end";
  EXPECT_EQ(code, 255);
  const std::string trace = ReadFile(dir + "/trace.txt");
  ASSERT_NE(trace.find("Log.txt"), std::string::npos) << "strace recorded nothing:\n" << trace;
  for (const std::string& name : TestOptions().dataFiles) {
    EXPECT_EQ(trace.find(name), std::string::npos) << name << " was opened";
  }
  EXPECT_NE(ReadFile(dir + "/Log.txt").find("no usable display"), std::string::npos);
  ExpectCleanRun(dir, false);
}

TEST_F(EndToEnd, NoVulkanDriverFailsCleanlyInBothModes) {
  struct Case {
    const char* what;
    bool headless;
    const char* reason;  // the log's text for it
  };
  // SDL refuses a Vulkan window when the loader offers no surface extension.
  const Case cases[] = {{"headless", true, "no Vulkan driver"},
                        {"windowed", false, "the window could not be created"}};
  for (const Case& c : cases) {
    const std::string dir = MakeWorkDir();
    Env env = {{"VK_DRIVER_FILES", "/nonexistent/no_icd.json"}};
    if (c.headless) env.emplace_back("LIGHTING_DEMO_HEADLESS", "1");
    Process program = Launch(dir, c.headless ? "" : xvfb_.display(), env);
    int code = -1;
    ASSERT_TRUE(program.WaitFor(kStartTimeout, &code)) << c.what;
    EXPECT_EQ(code, 255) << c.what;
    const std::string log = ReadFile(dir + "/Log.txt");
    EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << ":\n" << log;
    EXPECT_NE(log.find("start-up failed"), std::string::npos) << c.what << ":\n" << log;
    EXPECT_EQ(log.find("shut-down"), std::string::npos) << c.what;
  }
}

TEST_F(EndToEnd, SixteenBitScreenOffersNoColourFormatAndStartUpFails) {
  Xvfb shallow;
  ASSERT_TRUE(shallow.Start(16));
  const std::string dir = MakeWorkDir();
  Process program = Launch(dir, shallow.display());
  int code = -1;
  ASSERT_TRUE(program.WaitFor(kStartTimeout, &code)) << "start-up on a 16-bit screen hung";
  EXPECT_EQ(code, 255);
  EXPECT_NE(ReadFile(dir + "/Log.txt").find("the surface offers no suitable colour format"),
            std::string::npos)
      << ReadFile(dir + "/Log.txt");
  ExpectCleanRun(dir, false);
}

TEST_F(EndToEnd, InactiveWindowStandsStillAndGoesOnWhenFocusReturns) {
  const std::string dir = MakeWorkDir();
  Process program = Launch(dir, xvfb_.display());
  const std::string window = FindWindow(xvfb_.display());
  ASSERT_FALSE(window.empty());
  usleep(500000);

  SpawnSpec spec;
  spec.argv = {"xmessage", "-geometry", "+0+0", "focus elsewhere"};
  spec.setEnv = OnDisplay(xvfb_.display());
  Process message(spec);
  const std::string other = FindWindow(xvfb_.display(), "xmessage");
  ASSERT_FALSE(other.empty()) << "xmessage did not appear";

  ASSERT_EQ(Xdotool(xvfb_.display(), {"windowfocus", "--sync", other}), 0);
  // The program sees the focus go at its next message pass, and a frame it had begun may still
  // be shown; a busy machine stretches both. Looked at until the window has shown one frame for
  // kStillSeconds, which a running program (many frames a second) never does.
  const std::string still = WaitUntilStill(xvfb_.display(), window);
  EXPECT_FALSE(still.empty()) << "frames were presented while the window lacked focus";
  EXPECT_TRUE(program.Running());

  ASSERT_EQ(Xdotool(xvfb_.display(), {"windowfocus", "--sync", window}), 0);
  EXPECT_TRUE(ChangesFrom(xvfb_.display(), window, still))
      << "the run did not go on when focus returned";

  TapEscape(xvfb_.display());
  int code = -1;
  ASSERT_TRUE(program.WaitFor(kEndTimeout, &code));
  EXPECT_EQ(code, 0);
  ExpectCleanRun(dir);
}

TEST_F(EndToEnd, FifoPresentsAtTheDisplayRefreshNotAsFastAsItCan) {
  // Three seconds of frames once the run presents, then Escape: the logged frame rate.
  const auto rateOfARun = [this](const Env& extra, const char* mode) {
    const std::string dir = MakeWorkDir();
    Process program = Launch(dir, xvfb_.display(), extra);
    const std::string window = FindWindow(xvfb_.display());
    EXPECT_FALSE(window.empty());
    EXPECT_TRUE(WaitForFrames(xvfb_.display(), window, kStartTimeout)) << mode;
    usleep(3000000);
    TapEscape(xvfb_.display());
    int code = -1;
    EXPECT_TRUE(program.WaitFor(kEndTimeout, &code)) << mode;
    EXPECT_EQ(code, 0) << mode;
    EXPECT_NE(ReadFile(dir + "/Log.txt").find(std::string("present mode: ") + mode),
              std::string::npos)
        << ReadFile(dir + "/Log.txt");
    ExpectCleanRun(dir);
    return LoggedFrameRate(dir);
  };
  // What this machine draws unpaced just now (Xvfb alone gives 250 to 350 on a quiet one): a
  // busy machine that cannot draw 60 a second paces below the refresh, and that is not a fault.
  const double unpaced = rateOfARun({{"LIGHTING_DEMO_PRESENT_MODE", "immediate"}}, "immediate");
  const double rate = rateOfARun({}, "fifo");
  // 60 Hz, less the slow first frames, or three quarters of what the machine can draw.
  EXPECT_GT(rate, std::min(45.0, 0.75 * unpaced)) << "unpaced: " << unpaced;
  EXPECT_LT(rate, 66.0) << "unpaced: " << unpaced;
}

TEST_F(EndToEnd, ImmediateModeIsOfferedAndUnpaced) {
  const std::string dir = MakeWorkDir();
  Process program =
      Launch(dir, xvfb_.display(),
             {{"LIGHTING_DEMO_PRESENT_MODE", "immediate"}, {"LIGHTING_DEMO_FRAMES", "20"}});
  int code = -1;
  ASSERT_TRUE(program.WaitFor(kStartTimeout, &code));
  EXPECT_EQ(code, 0);
  const std::string log = ReadFile(dir + "/Log.txt");
  EXPECT_NE(log.find("present mode: immediate"), std::string::npos) << log;
  EXPECT_NE(log.find("unpaced"), std::string::npos) << log;
  EXPECT_NE(log.find("shut-down: 20 frames presented"), std::string::npos) << log;
  ExpectCleanRun(dir);
}

TEST_F(EndToEnd, HeadlessRunEndsByItselfAndCapturesTheAskedForFrames) {
  const std::string dir = MakeWorkDir();
  const std::string captures = dir + "/captures";
  ASSERT_EQ(mkdir(captures.c_str(), 0755), 0);
  Process program = Launch(dir, "",
                           {{"LIGHTING_DEMO_HEADLESS", "1"},
                            {"LIGHTING_DEMO_FRAMES", "30"},
                            {"LIGHTING_DEMO_CAPTURE", captures},
                            {"LIGHTING_DEMO_CAPTURE_FRAMES", "1,15,30"}});
  int code = -1;
  ASSERT_TRUE(program.WaitFor(60.0, &code)) << "the headless run did not end by itself";
  EXPECT_EQ(code, 0);
  for (const char* name : {"frame-0001.png", "frame-0015.png", "frame-0030.png"}) {
    game::test::Picture picture;
    int channels = 0;
    ASSERT_TRUE(game::test::ReadPng(captures + "/" + name, &picture, &channels)) << name;
    EXPECT_EQ(picture.width, 640) << name;
    EXPECT_EQ(picture.height, 480) << name;
  }
  EXPECT_FALSE(FileExists(captures + "/frame-0002.png"));
  EXPECT_NE(ReadFile(dir + "/Log.txt").find("shut-down: 30 frames presented"), std::string::npos);
  ExpectCleanRun(dir);
}

}  // namespace
}  // namespace game::e2e
