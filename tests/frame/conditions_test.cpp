// Hostile run conditions, in process: the spellings of one X display that the single-instance
// lock must treat as one, stop signals during a headless run, and the files the library writes
// when their place holds a link, a FIFO or a folder, or when a capture cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "headless_library.h"
#include "instance_lock.h"
#include "log.h"
#include "png_image.h"
#include "validation.h"
#include "window_sdl.h"

namespace {

namespace fs = std::filesystem;

using game::test::ReadFile;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// Sets or (nullptr) unsets a variable for the test's scope and puts the old value back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    hadOld_ = old != nullptr;
    Set(value);
  }
  ~ScopedVariable() { Set(hadOld_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

std::string Canonical(const char* display, const char* host = "box") {
  char out[96] = {};
  EXPECT_TRUE(game::detail::CanonicalDisplayName(display, host, out, sizeof out)) << display;
  return out;
}

TEST(DisplayName, EverySpellingOfOneDisplayGivesOneName) {
  struct Case {
    const char* display;
    const char* canonical;
  };
  const Case cases[] = {
      {":1", "local:1"},
      {":1.0", "local:1"},
      {":1.3", "local:1"},
      {"unix:1", "local:1"},
      {"localhost:1", "local:1"},
      {"LocalHost:1.0", "local:1"},
      {"127.0.0.1:1", "local:1"},
      {"[::1]:1", "local:1"},
      {"box:1", "local:1"},  // this machine's own name
      {"BOX:1.1", "local:1"},
      {"unix/:1", "local:1"},
      {"tcp/localhost:1.0", "local:1"},
      {":01", "local:1"},
      {":10", "local:10"},  // another number is another display
      {"other:1", "other:1"},
      {"Other.example:1.0", "other.example:1"},
      {"tcp/other:2", "other:2"},
      {"boxer:1", "boxer:1"},    // a longer name is not this machine
      {"other::1", "other::1"},  // DECnet keeps its double colon
      // Not X display names: kept as they are.
      {"wayland-0", "wayland-0"},
      {":", ":"},
      {":x", ":x"},
      {":1.", ":1."},
      {":1.0x", ":1.0x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Canonical(c.display), c.canonical) << c.display;
  EXPECT_EQ(Canonical("box:1", ""), "box:1") << "an unknown host name matches nothing";
}

TEST(DisplayName, TooSmallABufferIsRefused) {
  char out[8];
  EXPECT_TRUE(game::detail::CanonicalDisplayName(":1.0", "box", out, sizeof out));
  EXPECT_STREQ(out, "local:1");
  EXPECT_FALSE(game::detail::CanonicalDisplayName(":12345", "box", out, sizeof out));
  EXPECT_FALSE(game::detail::CanonicalDisplayName("faraway:1", "box", out, sizeof out));
  EXPECT_FALSE(game::detail::CanonicalDisplayName("no-display-at-all", "box", out, sizeof out));
}

// One copy per live X server: a lock held for a server that has gone (its copy winding down, or
// stuck) does not refuse a copy on a new server that took the same display number, while two
// copies on one server still meet. The server is stood in for by its socket file, which a new
// server makes afresh.
TEST(InstanceLock, ANewServerOnAReusedNumberIsANewDisplay) {
  int number = 0;
  std::string claim;
  for (number = 7000 + getpid() % 1000; number < 9000; ++number) {
    claim = "/tmp/.X" + std::to_string(number) + "-lock";
    const int fd = open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0) continue;
    close(fd);
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) break;
    fs::remove(claim);
  }
  ASSERT_LT(number, 9000) << "no free display number";
  fs::create_directories("/tmp/.X11-unix");
  const std::string socketFile = "/tmp/.X11-unix/X" + std::to_string(number);
  WriteFile(socketFile, "");
  ScopedVariable display("DISPLAY", (":" + std::to_string(number)).c_str());
  using game::detail::AcquireInstanceLock;
  using game::detail::Reason;
  int first = -1, second = -1, third = -1, fourth = -1;
  EXPECT_TRUE(AcquireInstanceLock("T", &first).Ok());
  EXPECT_EQ(AcquireInstanceLock("T", &second).reason, Reason::kAlreadyRunning) << "one server";
  // The server is gone and another has taken its number (a new socket file).
  WriteFile(socketFile + ".next", "");
  fs::rename(socketFile + ".next", socketFile);
  EXPECT_TRUE(AcquireInstanceLock("T", &third).Ok())
      << "the lock of the server that went refuses a copy on the new one";
  EXPECT_EQ(AcquireInstanceLock("T", &fourth).reason, Reason::kAlreadyRunning) << "one server";
  for (int* lock : {&first, &second, &third, &fourth}) game::detail::ReleaseInstanceLock(lock);
  fs::remove(socketFile);
  fs::remove(claim);
}

using HeadlessRun = game::test::HeadlessLibrary;

int g_previousHandlerCalls = 0;
void PreviousHandler(int /*signal*/) { ++g_previousHandlerCalls; }

struct sigaction Disposition(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now;
}

using StopSignals = HeadlessRun;

TEST_F(StopSignals, SignalEndsTheRunAndThePreviousHandlerComesBack) {
  struct Case {
    int signal;
    const char* line;
  };
  const Case cases[] = {{SIGINT, "SIGINT received"}, {SIGTERM, "SIGTERM received"}};
  for (const Case& c : cases) {
    game::detail::LogFlushAndClose();
    struct sigaction previous {};
    previous.sa_handler = PreviousHandler;
    sigemptyset(&previous.sa_mask);
    ASSERT_EQ(sigaction(c.signal, &previous, nullptr), 0);
    g_previousHandlerCalls = 0;

    ASSERT_EQ(game::InitializeLibrary(), 0);
    EXPECT_NE(Disposition(c.signal).sa_handler, PreviousHandler) << c.line;
    ASSERT_EQ(game::ProcessMessages(), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
    ASSERT_EQ(raise(c.signal), 0);
    EXPECT_EQ(g_previousHandlerCalls, 0) << c.line << ": the library's handler did not take it";
    EXPECT_EQ(Disposition(c.signal).sa_handler, SIG_DFL) << c.line << ": a second one must end it";
    EXPECT_EQ(game::ProcessMessages(), -1) << c.line;
    EXPECT_EQ(game::ProcessMessages(), -1) << c.line << ": the end is not forgotten";
    ASSERT_EQ(game::ShutdownLibrary(), 0);
    EXPECT_EQ(Disposition(c.signal).sa_handler, PreviousHandler) << c.line;

    const std::string log = Log();
    ASSERT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find(c.line), log.rfind(c.line)) << "one line:\n" << log;
    EXPECT_LT(log.find(c.line), log.find("shut-down: 1 frames presented")) << log;

    // The next run starts without the old signal.
    ASSERT_EQ(game::InitializeLibrary(), 0);
    EXPECT_EQ(game::ProcessMessages(), 0) << c.line;
    ASSERT_EQ(game::ShutdownLibrary(), 0);
    signal(c.signal, SIG_DFL);
    fs::remove(dir_ + "/Log.txt");
  }
}

TEST_F(StopSignals, IgnoredSignalStaysIgnored) {
  ASSERT_NE(signal(SIGINT, SIG_IGN), SIG_ERR);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  EXPECT_EQ(Disposition(SIGINT).sa_handler, SIG_IGN);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(game::ProcessMessages(), 0);
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  EXPECT_EQ(Disposition(SIGINT).sa_handler, SIG_IGN);
  signal(SIGINT, SIG_DFL);
}

using WrittenFiles = HeadlessRun;

// Whatever stands in Log.txt's place that is not a regular file is left alone, and said so once
// on standard error, however many lines follow.
TEST_F(WrittenFiles, LogIsNotWrittenThroughALinkOrIntoAnythingButAFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& log, const std::string& elsewhere)> make;
    const char* message;
  };
  const Case cases[] = {
      {"link to a file",
       [](const std::string& log, const std::string& elsewhere) {
         WriteFile(elsewhere, "precious\n");
         ASSERT_EQ(symlink(elsewhere.c_str(), log.c_str()), 0);
       },
       "it is a symbolic link"},
      {"dangling link",
       [](const std::string& log, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), log.c_str()), 0);
       },
       "it is a symbolic link"},
      {"FIFO with no reader",
       [](const std::string& log, const std::string&) { ASSERT_EQ(mkfifo(log.c_str(), 0644), 0); },
       "No such device or address"},
      {"folder",
       [](const std::string& log, const std::string&) { ASSERT_EQ(mkdir(log.c_str(), 0755), 0); },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    const std::string log = dir_ + "/Log.txt";
    const std::string elsewhere = dir_ + "/elsewhere.txt";
    fs::remove_all(log);
    fs::remove_all(elsewhere);
    c.make(log, elsewhere);
    const bool elsewhereExisted = fs::exists(elsewhere);
    game::detail::LogFlushAndClose();

    ::testing::internal::CaptureStderr();
    game::detail::LogLine("first line");
    game::detail::LogLine("second line");
    game::detail::LogFailure("some file", game::detail::Reason::kFileNotFound);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string message = std::string("Log.txt: the log is not written (") + c.message;
    EXPECT_NE(errors.find(message), std::string::npos) << c.what << ":\n" << errors;
    EXPECT_EQ(errors.find(message), errors.rfind(message)) << c.what << ": said more than once";
    EXPECT_EQ(fs::exists(elsewhere), elsewhereExisted) << c.what;
    if (elsewhereExisted) {
      EXPECT_EQ(ReadFile(elsewhere), "precious\n") << c.what;
    }
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(log))) << c.what << ": replaced";
    game::detail::LogFlushAndClose();
  }
  // Once the place is free again, the log is written.
  fs::remove_all(dir_ + "/Log.txt");
  game::detail::LogLine("back");
  EXPECT_EQ(Log(), "back\n");
}

TEST_F(WrittenFiles, LogIsOpenedCloseOnExec) {
  game::detail::LogLine("open now");
  bool found = false;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (error || target != fs::path(dir_) / "Log.txt") continue;
    found = true;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_TRUE(found) << "Log.txt is not open";
}

// Frame 2's capture fails in one way per case; frames 1 and 3 around it are written, frame 2
// leaves no file (not even a cut-off one) and one log line naming it and the cause.
TEST_F(WrittenFiles, EveryFailedCaptureIsALogLineAndLeavesNoFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& captures)> before;
    std::function<void(const std::string& captures)> after;
    const char* reason;
  };
  constexpr rlim_t kFileSizeLimit = 4096;  // above the log, below a 640 x 480 PNG
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const Case cases[] = {
      {"link in its place",
       [](const std::string& captures) {
         WriteFile(captures + "/../elsewhere.png", "precious\n");
         ASSERT_EQ(symlink("../elsewhere.png", (captures + "/frame-0002.png").c_str()), 0);
       },
       [](const std::string& captures) {
         EXPECT_EQ(ReadFile(captures + "/../elsewhere.png"), "precious\n");
         fs::remove(captures + "/frame-0002.png");
       },
       "a symbolic link is in its place"},
      // SIGXFSZ keeps its default (ending the process): the library must keep it from firing.
      {"file size limit, as a full disk would",
       [&](const std::string&) {
         rlimit small = saved;
         small.rlim_cur = kFileSizeLimit;
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
       },
       [&](const std::string&) { ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0); },
       "File too large"},
      {"folder gone", [](const std::string& captures) { fs::rename(captures, captures + "-away"); },
       [](const std::string& captures) { fs::rename(captures + "-away", captures); },
       "No such file or directory"},
  };
  ASSERT_EQ(Disposition(SIGXFSZ).sa_handler, SIG_DFL);
  for (const Case& c : cases) {
    const std::string captures = dir_ + "/captures";
    fs::remove_all(captures);
    ASSERT_TRUE(fs::create_directory(captures));
    setenv("LIGHTING_DEMO_CAPTURE", captures.c_str(), 1);
    setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "1,2,3", 1);
    ASSERT_EQ(game::InitializeLibrary(), 0) << c.what;
    for (int frame = 1; frame <= 3; ++frame) {
      ASSERT_EQ(game::ClearDrawTarget(), 0);
      if (frame == 2) {
        ASSERT_LT(fs::file_size(dir_ + "/Log.txt"), kFileSizeLimit / 2);
        c.before(captures);
      }
      const int presented = game::Present();
      if (frame == 2) c.after(captures);
      ASSERT_EQ(presented, 0) << c.what;
    }
    ASSERT_EQ(game::ShutdownLibrary(), 0);

    const std::string log = Log();
    const std::string line =
        captures + "/frame-0002.png: the frame capture could not be written (" + c.reason + ")";
    EXPECT_NE(log.find(line), std::string::npos) << c.what << ":\n" << log;
    EXPECT_EQ(log.find("frame-0001.png"), std::string::npos) << c.what << ":\n" << log;
    EXPECT_EQ(log.find("frame-0003.png"), std::string::npos) << c.what << ":\n" << log;
    EXPECT_FALSE(fs::exists(fs::symlink_status(captures + "/frame-0002.png"))) << c.what;
    for (const char* name : {"/frame-0001.png", "/frame-0003.png"}) {
      game::test::Picture picture;
      int channels = 0;
      EXPECT_TRUE(game::test::ReadPng(captures + name, &picture, &channels)) << c.what << name;
    }
    // Nothing else is left in the folder: no cut-off file under any name.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(captures)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"frame-0001.png", "frame-0003.png"})) << c.what;
    fs::remove(dir_ + "/Log.txt");
  }
  EXPECT_EQ(Disposition(SIGXFSZ).sa_handler, SIG_DFL) << "the default is not back after the run";
}

// The lines logged since a mark come back from the library whatever stands in Log.txt's place
// (the viewer echoes a refusal's lines this way); only the latest are held, each whole.
TEST_F(WrittenFiles, LoggedLinesAreHeldWhetherOrNotTheLogIsWritten) {
  ASSERT_EQ(mkfifo((dir_ + "/Log.txt").c_str(), 0644), 0);
  game::detail::LogFlushAndClose();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(game::InitializeLibrary(), 0);
  const int mark = game::GetLogLineCount();
  ASSERT_GT(mark, 0) << "start-up wrote no line";
  EXPECT_EQ(game::LoadModel("missing.gltf"), game::kInvalidHandle);
  char text[4096];
  const int copied = game::CopyLogLines(mark, text, static_cast<int>(sizeof text));
  ::testing::internal::GetCapturedStderr();
  ASSERT_GT(copied, 0);
  EXPECT_EQ(static_cast<std::size_t>(copied), std::strlen(text));
  const std::string lines = text;
  EXPECT_EQ(lines.rfind("missing.gltf: ", 0), 0U) << lines;
  EXPECT_EQ(lines.back(), '\n');
  EXPECT_EQ(lines.find("start-up"), std::string::npos) << "lines from before the mark";

  // Forty lines: the first eight are no longer held; a small buffer takes whole lines only.
  const int before = game::GetLogLineCount();
  for (int i = 0; i < 40; ++i) game::detail::LogLine("line %02d", i);
  EXPECT_EQ(game::GetLogLineCount(), before + 40);
  ASSERT_GT(game::CopyLogLines(before, text, static_cast<int>(sizeof text)), 0);
  EXPECT_EQ(std::string(text).rfind("line 08\n", 0), 0U) << text;
  EXPECT_NE(std::string(text).find("line 39\n"), std::string::npos) << text;
  EXPECT_EQ(game::CopyLogLines(before + 38, text, 12), 8) << text;
  EXPECT_STREQ(text, "line 38\n");
  EXPECT_EQ(game::CopyLogLines(before + 40, text, 12), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(game::CopyLogLines(-1, text, 12), -1);
  EXPECT_EQ(game::CopyLogLines(0, nullptr, 12), -1);
  EXPECT_EQ(game::CopyLogLines(0, text, 0), -1);
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  EXPECT_EQ(game::GetLogLineCount(), -1) << "not up";
  fs::remove(dir_ + "/Log.txt");
}

// The window's start names no D-Bus session bus only where libdbus would otherwise autolaunch
// one (no address named, no bus socket in the runtime folder), and keeps what the user named.
TEST(WindowEnvironment, NoBusIsNamedOnlyWhereDbusWouldAutolaunch) {
  const fs::path runtimeWithBus = fs::temp_directory_path() / "window_env_with_bus";
  const fs::path runtimeWithoutBus = fs::temp_directory_path() / "window_env_without_bus";
  fs::create_directories(runtimeWithBus);
  fs::create_directories(runtimeWithoutBus);
  WriteFile((runtimeWithBus / "bus").string(), "");
  fs::remove(runtimeWithoutBus / "bus");
  const std::string withBus = runtimeWithBus.string();
  const std::string withoutBus = runtimeWithoutBus.string();
  struct Case {
    const char* address;     // DBUS_SESSION_BUS_ADDRESS before, nullptr: unset
    const char* runtimeDir;  // XDG_RUNTIME_DIR, nullptr: unset
    const char* expected;    // DBUS_SESSION_BUS_ADDRESS after, nullptr: still unset
  };
  const Case cases[] = {
      {nullptr, nullptr, "disabled:"},
      {nullptr, "", "disabled:"},
      {nullptr, withoutBus.c_str(), "disabled:"},
      {nullptr, withBus.c_str(), nullptr},
      {"unix:path=/run/user/1000/bus", nullptr, "unix:path=/run/user/1000/bus"},
      {"unix:path=/elsewhere", withoutBus.c_str(), "unix:path=/elsewhere"},
  };
  for (const Case& c : cases) {
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.address);
    ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtimeDir);
    game::detail::PrepareWindowEnvironment();
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string label = std::string(c.address != nullptr ? c.address : "(unset)") + " / " +
                              (c.runtimeDir != nullptr ? c.runtimeDir : "(unset)");
    if (c.expected == nullptr) {
      EXPECT_EQ(after, nullptr) << label;
    } else {
      ASSERT_NE(after, nullptr) << label;
      EXPECT_STREQ(after, c.expected) << label;
    }
  }
  fs::remove_all(runtimeWithBus);
  fs::remove_all(runtimeWithoutBus);
}

// The Compose table is emptied unless the user has named one.
TEST(WindowEnvironment, ComposeFileIsEmptiedUnlessNamed) {
  {
    ScopedVariable compose("XCOMPOSEFILE", nullptr);
    game::detail::PrepareWindowEnvironment();
    ASSERT_NE(std::getenv("XCOMPOSEFILE"), nullptr);
    EXPECT_STREQ(std::getenv("XCOMPOSEFILE"), "/dev/null");
  }
  {
    ScopedVariable compose("XCOMPOSEFILE", "/home/user/.XCompose");
    game::detail::PrepareWindowEnvironment();
    EXPECT_STREQ(std::getenv("XCOMPOSEFILE"), "/home/user/.XCompose");
  }
}

}  // namespace
