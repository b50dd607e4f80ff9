// The frame layer in a real window on a private Xvfb, in process: capture from the swapchain,
// the zero-size surface wait, the keyboard latch and the close request, all with the validation
// layer on. CTest runs the suite on the present path the library picks here (frame.*:
// shared-memory images rendered into, lavapipe being a CPU device that imports host memory),
// with those images filled by a copy instead (frame.copied.*), with the swapchain forced
// (frame.swapchain.*), and both again under the discrete profile (frame.discrete.*).
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "core_state.h"
#include "e2e_harness.h"
#include "game/game.h"
#include "gpu_context.h"
#include "log.h"
#include "png_image.h"
#include "present_target.h"
#include "running_library.h"
#include "segment_images.h"
#include "validation.h"
#include "window_pixels.h"
#include "wrapped_target.h"
#include "x11_connection.h"
#include "x11_shared_images.h"

namespace {

using game::Key;

bool PresentPathAsked(const char* name) {
  const char* path = std::getenv("LIGHTING_DEMO_PRESENT_PATH");
  return path != nullptr && std::strcmp(path, name) == 0;
}
bool SwapchainForced() { return PresentPathAsked("swapchain"); }
// LIGHTING_DEMO_DEVICE_PROFILE=discrete: the device is created without
// VK_EXT_external_memory_host, as on a discrete GPU, so the segments are always copied into.
bool DiscreteProfile() {
  const char* profile = std::getenv("LIGHTING_DEMO_DEVICE_PROFILE");
  return profile != nullptr && std::strcmp(profile, "discrete") == 0;
}

// The running library's present target, wrapped: its next `queries` size queries answer 0 x 0,
// as a minimised window does on some platforms (Xvfb never does), and the next frame rebuilds.
// The rest goes to the real target, which handles the zero size itself.
class ZeroSizeTarget final : public game::test::WrappedTarget {
 public:
  ZeroSizeTarget(std::unique_ptr<PresentTarget> inner, std::uint32_t queries)
      : WrappedTarget(std::move(inner)), zeroQueries_(queries), rebuild_(queries > 0) {}

  static void Install(std::uint32_t queries) { WrappedTarget::Install<ZeroSizeTarget>(queries); }

  VkExtent2D WantedExtent() override {
    if (zeroQueries_ == 0) return WrappedTarget::WantedExtent();
    --zeroQueries_;
    return VkExtent2D{0, 0};
  }
  bool NeedsRebuild() override {
    const bool asked = rebuild_;
    rebuild_ = false;
    return WrappedTarget::NeedsRebuild() || asked;
  }

 private:
  std::uint32_t zeroQueries_;
  bool rebuild_;
};

class WindowedCore : public ::testing::Test {
 protected:
  void SetUp() override {
    game::detail::LogFlushAndClose();
    workDir_ = game::e2e::MakeTempDir("core-window");
    ASSERT_EQ(chdir(workDir_.c_str()), 0);
    for (const char* name :
         {"LIGHTING_DEMO_HEADLESS", "LIGHTING_DEMO_FRAMES", "LIGHTING_DEMO_CAPTURE",
          "LIGHTING_DEMO_CAPTURE_FRAMES", "LIGHTING_DEMO_PRESENT_MODE", "WAYLAND_DISPLAY"}) {
      unsetenv(name);
    }
    ASSERT_TRUE(xvfb_.Start());
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    validationBefore_ = game::detail::ValidationMessageCount();
  }
  void TearDown() override {
    game::ShutdownLibrary();
    // The window's settings outlive a run: the next test starts from the defaults.
    game::SetWindowTitle("Lighting Demo");
    game::SetWindowSize(640, 480);
    game::SetWindowResizable(false);
    EXPECT_EQ(game::detail::ValidationMessageCount(), validationBefore_)
        << "validation messages; see " << workDir_ << "/Log.txt";
    game::detail::LogFlushAndClose();
    if (!HasFailure()) std::filesystem::remove_all(workDir_);
  }

  void AskForCaptures(const char* frames) {
    setenv("LIGHTING_DEMO_CAPTURE", workDir_.c_str(), 1);
    setenv("LIGHTING_DEMO_CAPTURE_FRAMES", frames, 1);
  }

  bool Captured(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
    return game::e2e::FileExists(workDir_ + name);
  }

  // Stops the X server (SIGSTOP) and returns once it has stopped; SIGCONT lets it go on.
  void StopServer() {
    ASSERT_EQ(kill(xvfb_.pid(), SIGSTOP), 0);
    for (;;) {
      std::ifstream stat("/proc/" + std::to_string(xvfb_.pid()) + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      if (state == "T") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The library's window, as the X server names it (xdotool's decimal id).
  std::string LibraryWindow() {
    std::string found;
    EXPECT_EQ(game::e2e::RunTool({"xdotool", "search", "--name", "^Lighting Demo$"},
                                 {{"DISPLAY", xvfb_.display()}}, 10.0, &found),
              0);
    return found.substr(0, found.find('\n'));
  }

  // Frames are presented until the window shows one of width x height whose every pixel is the
  // background (none stretched from the old size, no stale rows), for up to 5 s: the server shows
  // a put some time after the present returns.
  void ExpectWholeFrameShown(const std::string& window, int width, int height,
                             game::Color background) {
    ASSERT_EQ(game::SetBackgroundColor(background), 0);
    const int expected[3] = {static_cast<int>(std::lround(background.r * 255.0f)),
                             static_cast<int>(std::lround(background.g * 255.0f)),
                             static_cast<int>(std::lround(background.b * 255.0f))};
    std::vector<unsigned char> pixels;
    std::size_t wrong = 0;
    VkExtent2D extent{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      ASSERT_EQ(game::ProcessMessages(), 0);
      ASSERT_EQ(game::ClearDrawTarget(), 0);
      ASSERT_EQ(game::Present(), 0);
      extent = game::detail::DrawTargetExtent();
      if (extent.width != static_cast<std::uint32_t>(width)) continue;
      // Reading past the window's edge is an X error: not before the server has resized it.
      if (WindowGeometry(window) != std::to_string(width) + "x" + std::to_string(height)) continue;
      ASSERT_TRUE(game::test::ReadWindowPixels(xvfb_.display(), std::stoul(window), width, height,
                                               &pixels));
      wrong = 0;
      for (std::size_t i = 0; i < pixels.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
          if (std::abs(pixels[i + c] - expected[c]) > 1) {
            ++wrong;
            break;
          }
        }
      }
    } while ((extent.width != static_cast<std::uint32_t>(width) || wrong != 0) &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(extent.width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(extent.height, static_cast<std::uint32_t>(height));
    EXPECT_EQ(wrong, 0U) << "pixels of the window that are not the background";
    int targetWidth = 0;
    int targetHeight = 0;
    ASSERT_EQ(game::GetDrawTargetSize(&targetWidth, &targetHeight), 0);
    EXPECT_EQ(targetWidth, width);
    EXPECT_EQ(targetHeight, height);
  }

  // "WIDTHxHEIGHT" as the X server has the window now.
  std::string WindowGeometry(const std::string& window) {
    std::string out;
    game::e2e::RunTool({"xdotool", "getwindowgeometry", window}, {{"DISPLAY", xvfb_.display()}},
                       10.0, &out);
    const std::size_t at = out.find("Geometry: ");
    if (at == std::string::npos) return out;
    const std::size_t from = at + 10;
    return out.substr(from, out.find('\n', from) - from);
  }

  int Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return game::e2e::RunTool(args, {{"DISPLAY", xvfb_.display()}}, 10.0, nullptr);
  }

  // Handles messages (presenting between) until done() holds, for up to 5 s: the server's events
  // reach the window some time after the tool that made them has returned.
  template <typename Done>
  bool PumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (game::ProcessMessages() != 0) return false;
      if (done()) return true;
      game::ClearDrawTarget();
      game::Present();
    }
    return false;
  }

  static void PushKey(SDL_Scancode code, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  game::e2e::Xvfb xvfb_;
  std::string workDir_;
  std::uint32_t validationBefore_ = 0;
};

TEST_F(WindowedCore, SwapchainFrameIsCapturedWithTheBackgroundColour) {
  AskForCaptures("2");
  ASSERT_EQ(game::InitializeLibrary(), 0);
  VkExtent2D extent = game::detail::DrawTargetExtent();
  EXPECT_EQ(extent.width, 640U);
  EXPECT_EQ(extent.height, 480U);
  EXPECT_EQ(game::detail::Gpu().colorFormat, VK_FORMAT_B8G8R8A8_SRGB);
  const game::Color colors[] = {{1.0f, 1.0f, 1.0f, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f}};
  for (const game::Color& color : colors) {
    ASSERT_EQ(game::ProcessMessages(), 0);
    ASSERT_EQ(game::SetBackgroundColor(color), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
  }
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  game::test::Picture picture;
  int channels = 0;
  ASSERT_TRUE(game::test::ReadPng(workDir_ + "/frame-0002.png", &picture, &channels));
  ASSERT_EQ(picture.width, 640);
  const unsigned char* pixel = picture.At(320, 240);
  EXPECT_NEAR(pixel[0], 64, 1);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_NEAR(pixel[2], 191, 1);
  EXPECT_FALSE(Captured(1));
  const std::string log = game::e2e::ReadFile(workDir_ + "/Log.txt");
  // lavapipe is a CPU device: unless told otherwise, its frames go through shared-memory images.
  if (SwapchainForced()) {
    EXPECT_NE(log.find("present path: swapchain (shared-memory images: asked for"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("present mode: fifo; swapchain format: B8G8R8A8_SRGB"), std::string::npos)
        << log;
  } else {
    // The device imports the segments unless the copy is asked for; either way one line says so.
    const char* how = PresentPathAsked("shared-memory-copied")
                          ? "copied into them (rendering into them: asked for"
                      : DiscreteProfile()
                          ? "copied into them (rendering into them: the device has no "
                            "VK_EXT_external_memory_host"
                          : "rendered into them (imported host memory)";
    EXPECT_NE(log.find("present path: shared-memory images"), std::string::npos) << log;
    EXPECT_NE(log.find(how), std::string::npos) << log;
    EXPECT_NE(log.find("present mode: fifo; shared-image format: B8G8R8A8_SRGB"), std::string::npos)
        << log;
  }
}

// Rendering into imported segments needs the extension and a colour format whose linear images
// can be drawn into and copied from; anything else is copied (and says why).
TEST_F(WindowedCore, SegmentImagesNeedTheExtensionAndALinearColourTarget) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  struct Case {
    bool extension;
    VkFormat format;
    bool supported;
  };
  const Case cases[] = {
      // Without the extension enabled on the device its entry point is missing too.
      {true, VK_FORMAT_B8G8R8A8_SRGB, !DiscreteProfile()},
      {false, VK_FORMAT_B8G8R8A8_SRGB, false},
      {true, VK_FORMAT_D32_SFLOAT, false},  // depth only: no linear colour attachment
  };
  for (const Case& c : cases) {
    game::detail::GpuContext gpu = game::detail::Gpu();
    gpu.colorFormat = c.format;
    const char* why = game::detail::SegmentImagesUnsupported(gpu, c.extension);
    EXPECT_EQ(why == nullptr, c.supported) << "format " << c.format << ", extension " << c.extension
                                           << ": " << (why != nullptr ? why : "supported");
  }
}

// What is presented reaches the window on either path: its pixels, read back from the server,
// are the background colours in turn.
TEST_F(WindowedCore, PresentedFramesReachTheWindow) {
  setenv("LIGHTING_DEMO_PRESENT_MODE", "immediate", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  const std::string found = LibraryWindow();
  ASSERT_FALSE(found.empty());
  const unsigned long window = std::stoul(found);
  struct Case {
    game::Color color;
    unsigned char expected[3];  // sRGB bytes as shown
  };
  const Case cases[] = {
      {{0.25f, 0.5f, 0.75f, 1.0f}, {64, 128, 191}},
      {{1.0f, 0.0f, 0.0f, 1.0f}, {255, 0, 0}},
      {{0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(game::SetBackgroundColor(c.color), 0);
    unsigned char pixel[3] = {};
    // The server shows a put some time after the present returns: look again, for up to 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
      ASSERT_EQ(game::ProcessMessages(), 0);
      ASSERT_EQ(game::ClearDrawTarget(), 0);
      ASSERT_EQ(game::Present(), 0);
      ASSERT_TRUE(game::test::ReadWindowPixel(xvfb_.display(), window, 320, 240, pixel));
      shown = std::abs(pixel[0] - c.expected[0]) <= 1 && std::abs(pixel[1] - c.expected[1]) <= 1 &&
              std::abs(pixel[2] - c.expected[2]) <= 1;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(shown) << "window shows " << int{pixel[0]} << " " << int{pixel[1]} << " "
                       << int{pixel[2]} << ", expected " << int{c.expected[0]} << " "
                       << int{c.expected[1]} << " " << int{c.expected[2]};
  }
}

// On the shared-memory path the injected zero size is the window's: the same wait.
TEST_F(WindowedCore, ZeroSizeSurfaceWaitsInsteadOfPresentingThenGoesOn) {
  AskForCaptures("1");
  ASSERT_EQ(game::InitializeLibrary(), 0);
  ZeroSizeTarget::Install(3);
  EXPECT_EQ(game::detail::BeginRecording(), nullptr) << "no frame can be made at zero size";
  EXPECT_EQ(game::ClearDrawTarget(), 0);
  EXPECT_EQ(game::Present(), 0);  // waits until the surface has a size again
  EXPECT_FALSE(Captured(1)) << "nothing was presented while the surface had no size";
  ASSERT_EQ(game::ProcessMessages(), 0);
  ASSERT_EQ(game::ClearDrawTarget(), 0);
  ASSERT_EQ(game::Present(), 0);
  EXPECT_TRUE(Captured(1)) << "frames go on once the surface has a size";
  VkExtent2D extent = game::detail::DrawTargetExtent();
  EXPECT_EQ(extent.width, 640U);
}

// Under Xvfb a changed window size shows only as a suboptimal present: the swapchain is rebuilt
// to the new size and frames go on, clean under the validation layer.
TEST_F(WindowedCore, ResizedWindowRebuildsTheSwapchainToItsNewSize) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(game::ProcessMessages(), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
  }
  const std::string window = LibraryWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(game::e2e::RunTool({"xdotool", "windowsize", "--sync", window, "800", "600"},
                               {{"DISPLAY", xvfb_.display()}}, 10.0, nullptr),
            0);
  VkExtent2D extent{};
  for (int frame = 0; frame < 10 && extent.width != 800U; ++frame) {
    ASSERT_EQ(game::ProcessMessages(), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
    extent = game::detail::DrawTargetExtent();
  }
  EXPECT_EQ(extent.width, 800U);
  EXPECT_EQ(extent.height, 600U);
}

// At a size whose rows the device pads (803 pixels: 3212 bytes, lavapipe's linear rows are
// 64-byte aligned) the window shows every pixel of the frame: a segment read with the wrong row
// length would show the padding as a slanted band.
TEST_F(WindowedCore, ResizedWindowShowsEveryPixelOfTheFrame) {
  setenv("LIGHTING_DEMO_PRESENT_MODE", "immediate", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  const std::string window = LibraryWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(game::e2e::RunTool({"xdotool", "windowsize", "--sync", window, "803", "601"},
                               {{"DISPLAY", xvfb_.display()}}, 10.0, nullptr),
            0);
  ExpectWholeFrameShown(window, 803, 601, {0.25f, 0.5f, 0.75f, 1.0f});
}

TEST_F(WindowedCore, KeyPressedAndReleasedBetweenTwoMessageCallsReadsAsDownOnce) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  struct Case {
    SDL_Scancode code;
    Key key;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, Key::kEscape},
      {SDL_SCANCODE_SPACE, Key::kSpace},
      {SDL_SCANCODE_A, Key::kA},
      {SDL_SCANCODE_Z, Key::kZ},
      {SDL_SCANCODE_0, Key::k0},
      {SDL_SCANCODE_9, Key::k9},
      {SDL_SCANCODE_F12, Key::kF12},
      {SDL_SCANCODE_LEFT, Key::kLeft},
      {SDL_SCANCODE_RCTRL, Key::kRightControl},
      {SDL_SCANCODE_MINUS, Key::kMinus},
      {SDL_SCANCODE_EQUALS, Key::kEquals},
      {SDL_SCANCODE_KP_MINUS, Key::kKeypadMinus},
      {SDL_SCANCODE_KP_PLUS, Key::kKeypadPlus},
  };
  ASSERT_EQ(game::ProcessMessages(), 0);
  for (const Case& c : cases) {
    PushKey(c.code, true);
    PushKey(c.code, false);
    ASSERT_EQ(game::ProcessMessages(), 0);
    EXPECT_NE(game::IsKeyDown(c.key), 0) << SDL_GetScancodeName(c.code) << " tap was lost";
    EXPECT_EQ(game::IsKeyDown(Key::kEnter), 0) << "another key reads as down";
    ASSERT_EQ(game::ProcessMessages(), 0);
    EXPECT_EQ(game::IsKeyDown(c.key), 0) << SDL_GetScancodeName(c.code) << " stays down";
  }
  // A tap seen while presenting still counts at the next message call.
  PushKey(SDL_SCANCODE_ESCAPE, true);
  PushKey(SDL_SCANCODE_ESCAPE, false);
  ASSERT_EQ(game::Present(), 0);
  ASSERT_EQ(game::ProcessMessages(), 0);
  EXPECT_NE(game::IsKeyDown(Key::kEscape), 0);

  // A held key reads as down until it is released.
  PushKey(SDL_SCANCODE_W, true);
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(game::ProcessMessages(), 0);
    EXPECT_NE(game::IsKeyDown(Key::kW), 0);
  }
  PushKey(SDL_SCANCODE_W, false);
  ASSERT_EQ(game::ProcessMessages(), 0);
  ASSERT_EQ(game::ProcessMessages(), 0);
  EXPECT_EQ(game::IsKeyDown(Key::kW), 0);
  EXPECT_EQ(game::IsKeyDown(Key::kUnknown), 0);
  EXPECT_EQ(game::IsKeyDown(Key::kCount), 0);
}

// A frame that has begun (its image acquired, its commands half recorded) and is never presented
// is released cleanly by the shut-down, and the next start-up works as the first did.
TEST_F(WindowedCore, ShutDownInTheMiddleOfAFrameIsClean) {
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(game::InitializeLibrary(), 0) << "run " << run;
    ASSERT_EQ(game::ProcessMessages(), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_NE(game::detail::BeginRecording(), nullptr);
    ASSERT_EQ(game::ShutdownLibrary(), 0);
  }
}

TEST_F(WindowedCore, CloseRequestMakesMessageProcessingReportClosed) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  ASSERT_EQ(game::ProcessMessages(), 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  EXPECT_EQ(game::ProcessMessages(), -1);
  EXPECT_EQ(game::ProcessMessages(), -1) << "closed stays closed";
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  // A new start opens a new window that is not closed.
  ASSERT_EQ(game::InitializeLibrary(), 0);
  EXPECT_EQ(game::ProcessMessages(), 0);
}

// Xlib's handler type, with the display opaque: Xlib's header and gtest's clash.
using IOErrorHandler = int (*)(void* display);
int MarkerIOErrorHandler(void* /*display*/) { return 0; }

// While the library is up, Xlib's I/O error handler is the library's (so that a lost display
// ends the run in order); at shut-down the one before it comes back, on every start.
TEST_F(WindowedCore, XlibIOErrorHandlerIsTheLibrarysOnlyWhileUp) {
  using SetHandler = IOErrorHandler (*)(IOErrorHandler);
  void* xlib = dlopen("libX11.so.6", RTLD_NOW);
  ASSERT_NE(xlib, nullptr) << dlerror();
  auto setHandler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  ASSERT_NE(setHandler, nullptr);
  const IOErrorHandler original = setHandler(MarkerIOErrorHandler);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(game::InitializeLibrary(), 0);
    const IOErrorHandler during = setHandler(MarkerIOErrorHandler);
    setHandler(during);
    EXPECT_NE(during, MarkerIOErrorHandler) << "run " << run;
    EXPECT_NE(during, original) << "run " << run;
    ASSERT_EQ(game::ShutdownLibrary(), 0);
    const IOErrorHandler after = setHandler(MarkerIOErrorHandler);
    EXPECT_EQ(after, MarkerIOErrorHandler) << "run " << run << ": the previous one is not back";
  }
  setHandler(original);
  dlclose(xlib);
}

// The title as set before start-up and after it (UTF-8), and whether the window may be resized:
// a fixed window tells the window manager its one size as both its least and its largest.
TEST_F(WindowedCore, TitleAndResizabilityAreAsSet) {
  const std::string title = "model-viewer: Dück – ø.gltf";
  ASSERT_EQ(game::SetWindowTitle(title.c_str()), 0);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  std::string found;
  ASSERT_EQ(game::e2e::RunTool({"xdotool", "search", "--name", "^model-viewer: D"},
                               {{"DISPLAY", xvfb_.display()}}, 10.0, &found),
            0)
      << "no window titled " << title;
  const std::string window = found.substr(0, found.find('\n'));
  auto windowTitle = [&] {
    std::string out;
    game::e2e::RunTool({"python3", GAME_X11_TOOL, "title", window}, {{"DISPLAY", xvfb_.display()}},
                       10.0, &out);
    return out;
  };
  auto property = [&](const char* name) {
    std::string out;
    game::e2e::RunTool({"xprop", "-id", window, name}, {{"DISPLAY", xvfb_.display()}}, 10.0, &out);
    return out;
  };
  EXPECT_EQ(windowTitle(), title) << property("_NET_WM_NAME");
  EXPECT_NE(property("WM_NORMAL_HINTS").find("maximum size: 640 by 480"), std::string::npos)
      << "not resizable by default: " << property("WM_NORMAL_HINTS");
  EXPECT_NE(property("WM_NORMAL_HINTS").find("minimum size: 640 by 480"), std::string::npos);

  ASSERT_EQ(game::SetWindowTitle("second title"), 0);
  ASSERT_EQ(game::SetWindowResizable(true), 0);
  ASSERT_TRUE(PumpUntil([&] {
    return windowTitle() == "second title" &&
           property("WM_NORMAL_HINTS").find("maximum size: 640 by 480") == std::string::npos;
  })) << windowTitle()
      << "\n"
      << property("WM_NORMAL_HINTS");
  ASSERT_EQ(game::SetWindowTitle(nullptr), -1);
  ASSERT_EQ(game::ProcessMessages(), 0);
  EXPECT_EQ(windowTitle(), "second title") << "a refused title changes nothing";
  // A long title is cut at 255 bytes, before a character that would not fit whole.
  std::string longTitle;
  for (int i = 0; i < 200; ++i) longTitle += "é";  // 2 bytes each
  ASSERT_EQ(game::SetWindowTitle(longTitle.c_str()), 0);
  const std::string cut = longTitle.substr(0, 254);
  EXPECT_TRUE(PumpUntil([&] { return windowTitle() == cut; })) << windowTitle().size();
}

// SetWindowSize before start-up opens the window at that size; after it, resizing (larger, then
// smaller, fixed or resizable) gives frames of the new size, every pixel drawn, on this path.
TEST_F(WindowedCore, SetWindowSizeResizesTheWindowAndItsFrames) {
  setenv("LIGHTING_DEMO_PRESENT_MODE", "immediate", 1);
  ASSERT_EQ(game::SetWindowSize(320, 240), 0);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  const std::string window = LibraryWindow();
  ASSERT_FALSE(window.empty());
  ExpectWholeFrameShown(window, 320, 240, {1.0f, 0.5f, 0.0f, 1.0f});
  struct Resize {
    int width;
    int height;
    bool resizable;
  };
  // Read back, the window must lie wholly on the 1024 x 768 screen from where it opened, centred
  // at (352, 264). 659 pixels make rows the device pads (2636 bytes; lavapipe aligns to 64).
  for (const Resize& resize : {Resize{659, 497, false}, Resize{201, 133, true}}) {
    SCOPED_TRACE(testing::Message() << resize.width << " x " << resize.height);
    ASSERT_EQ(game::SetWindowResizable(resize.resizable), 0);
    ASSERT_EQ(game::SetWindowSize(resize.width, resize.height), 0);
    ExpectWholeFrameShown(window, resize.width, resize.height, {0.1f, 0.8f, 0.3f, 1.0f});
    EXPECT_EQ(WindowGeometry(window),
              std::to_string(resize.width) + "x" + std::to_string(resize.height));
  }
  EXPECT_EQ(game::SetWindowSize(0, 100), -1);
  EXPECT_EQ(game::SetWindowSize(100, 1 << 20), -1);
}

// The pointer's place in the window's pixels, the buttons held and released, a click shorter
// than a frame latched until the next message call, and the wheel's steps with their sign.
TEST_F(WindowedCore, MouseReadsAsTheWindowSystemMovesAndClicksIt) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  const std::string window = LibraryWindow();
  ASSERT_FALSE(window.empty());
  int x = -1;
  int y = -1;
  for (const auto& place : {std::pair{123, 45}, std::pair{0, 0}, std::pair{639, 479}}) {
    ASSERT_EQ(Xdotool({"mousemove", "--window", window, std::to_string(place.first),
                       std::to_string(place.second)}),
              0);
    EXPECT_TRUE(PumpUntil([&] {
      return game::GetMousePosition(&x, &y) == 0 && x == place.first && y == place.second;
    })) << "at "
        << x << ", " << y << " for " << place.first << ", " << place.second;
  }
  ASSERT_EQ(Xdotool({"mousemove", "--window", window, "200", "100"}), 0);
  struct Button {
    const char* xButton;
    game::MouseButton button;
  };
  for (const Button& b :
       {Button{"1", game::MouseButton::kLeft}, Button{"3", game::MouseButton::kRight},
        Button{"2", game::MouseButton::kMiddle}}) {
    SCOPED_TRACE(b.xButton);
    ASSERT_EQ(Xdotool({"mousedown", b.xButton}), 0);
    EXPECT_TRUE(PumpUntil([&] { return game::IsMouseButtonDown(b.button) == 1; }));
    for (game::MouseButton other :
         {game::MouseButton::kLeft, game::MouseButton::kRight, game::MouseButton::kMiddle}) {
      if (other != b.button) {
        EXPECT_EQ(game::IsMouseButtonDown(other), 0);
      }
    }
    ASSERT_EQ(game::ProcessMessages(), 0);
    EXPECT_EQ(game::IsMouseButtonDown(b.button), 1) << "a held button stays down";
    ASSERT_EQ(Xdotool({"mouseup", b.xButton}), 0);
    EXPECT_TRUE(PumpUntil([&] { return game::IsMouseButtonDown(b.button) == 0; }));

    // Pressed and released in one batch: both reach the window before it looks.
    ASSERT_EQ(game::e2e::RunTool({"python3", GAME_X11_TOOL, "click", b.xButton},
                                 {{"DISPLAY", xvfb_.display()}}, 10.0, nullptr),
              0);
    EXPECT_TRUE(PumpUntil([&] { return game::IsMouseButtonDown(b.button) == 1; }))
        << "a click between two message calls was lost";
    EXPECT_TRUE(PumpUntil([&] { return game::IsMouseButtonDown(b.button) == 0; }));
  }

  // X's buttons 4 and 5 are the wheel away from and towards the user.
  struct Wheel {
    const char* xButton;
    int steps;
  };
  for (const Wheel& wheel : {Wheel{"4", 3}, Wheel{"5", -2}}) {
    SCOPED_TRACE(wheel.xButton);
    ASSERT_EQ(Xdotool({"click", "--repeat", std::to_string(std::abs(wheel.steps)), "--delay", "0",
                       wheel.xButton}),
              0);
    int total = 0;
    EXPECT_TRUE(PumpUntil([&] {
      total += game::GetMouseWheel();
      return total == wheel.steps;
    })) << total;
    for (int call = 0; call < 3; ++call) {
      ASSERT_EQ(game::ProcessMessages(), 0);
      total += game::GetMouseWheel();
    }
    EXPECT_EQ(total, wheel.steps) << "steps counted twice";
  }
}

// What a frame loop reads of the window, the mouse and the clock allocates nothing on the heap
// (C++ allocations are counted: the library's own code), with the pointer moving meanwhile.
TEST_F(WindowedCore, WindowMouseAndClockReadsAllocateNothing) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  const std::string window = LibraryWindow();
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(Xdotool({"mousemove", "--window", window, "10", "10"}), 0);
  std::uint64_t allocations = 0;
  double previous = 0.0;
  for (int frame = 0; frame < 40; ++frame) {
    ASSERT_EQ(game::ProcessMessages(), 0);
    if (frame == 20) {
      ASSERT_EQ(Xdotool({"mousemove", "--window", window, "300", "200"}), 0);
    }
    const std::uint64_t before = demo_test::AllocationCount();
    int a = 0;
    int b = 0;
    const double now = game::GetTime();
    game::GetMousePosition(&a, &b);
    game::GetDrawTargetSize(&a, &b);
    game::IsMouseButtonDown(game::MouseButton::kLeft);
    game::GetMouseWheel();
    allocations += demo_test::AllocationCount() - before;
    EXPECT_GE(now, previous);
    previous = now;
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
  }
  EXPECT_EQ(allocations, 0U);
}

// A loss is kept until the next watch begins: a run on a display that went away, then a run on a
// live one, which must not start out lost (its first message pass would end it).
TEST_F(WindowedCore, LostConnectionIsForgottenByTheNextWatch) {
  game::e2e::Xvfb doomed;
  ASSERT_TRUE(doomed.Start());
  setenv("DISPLAY", doomed.display().c_str(), 1);
  ASSERT_TRUE(game::detail::WatchXConnections());
  game::detail::CheckXConnection();
  EXPECT_FALSE(game::detail::XConnectionLost());
  ASSERT_TRUE(doomed.Kill());
  game::detail::CheckXConnection();
  EXPECT_TRUE(game::detail::XConnectionLost()) << "the round trip did not see the loss";
  game::detail::UnwatchXConnection();
  EXPECT_TRUE(game::detail::XConnectionLost()) << "the loss is kept until the next watch";

  setenv("DISPLAY", xvfb_.display().c_str(), 1);
  ASSERT_TRUE(game::detail::WatchXConnections());
  EXPECT_FALSE(game::detail::XConnectionLost()) << "the old loss was not forgotten";
  game::detail::CheckXConnection();
  EXPECT_FALSE(game::detail::XConnectionLost());
  game::detail::UnwatchXConnection();
  const std::string log = game::e2e::ReadFile(workDir_ + "/Log.txt");
  EXPECT_NE(log.find("display " + doomed.display() + ": the connection to the display was lost"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("display " + xvfb_.display() + ": "), std::string::npos) << log;
}

// The server still copying a segment's last put is never written under: asking for its pixels
// waits for the put's completion. With the server stopped no completion comes, so the pixels are
// not handed out until it runs again.
TEST_F(WindowedCore, SegmentIsNotHandedOutUntilItsPreviousPutHasCompleted) {
  void* display = nullptr;
  const unsigned long window = game::test::OpenPlainWindow(xvfb_.display(), 64, 64, &display);
  ASSERT_NE(window, 0U);
  game::detail::SharedImages images;
  const game::detail::Status opened = game::detail::OpenSharedImages(display, window, &images);
  ASSERT_TRUE(opened.Ok()) << opened.detail;
  game::detail::SharedImageState& state = *images;
  ASSERT_TRUE(
      game::detail::MakeSharedImages(state, game::detail::PackedImageLayout(64, 64), 2).Ok());
  ASSERT_NE(game::detail::SharedImagePixels(state, 0), nullptr);

  StopServer();
  ASSERT_TRUE(game::detail::PutSharedImage(state, 0));
  std::atomic<bool> handedOut{false};
  std::thread writer([&handedOut, &state] {
    if (game::detail::SharedImagePixels(state, 0) != nullptr) handedOut = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool early = handedOut;
  ASSERT_EQ(kill(xvfb_.pid(), SIGCONT), 0);
  writer.join();
  EXPECT_FALSE(early) << "the segment was handed out while the server still held its put";
  EXPECT_TRUE(handedOut) << "the segment was never handed out";
  // The other image was not put: it is there at once.
  EXPECT_NE(game::detail::SharedImagePixels(state, 1), nullptr);
  images.reset();
  game::test::ClosePlainWindow(display, window);
}

// The frame rendered straight into a segment is submitted only once the server has finished the
// segment's last put: with the server stopped, the present that reuses a slot waits.
TEST_F(WindowedCore, FrameIntoASegmentWaitsForItsPreviousPut) {
  if (PresentPathAsked("swapchain")) GTEST_SKIP() << "no segments on the swapchain";
  setenv("LIGHTING_DEMO_PRESENT_MODE", "immediate", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
  }
  StopServer();
  std::atomic<bool> presented{false};
  std::thread frames([&presented] {
    // Unpaced, a frame is put one present later: the third present reuses a put slot.
    for (int frame = 0; frame < 3; ++frame) {
      game::ClearDrawTarget();
      game::Present();
    }
    presented = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool early = presented;
  ASSERT_EQ(kill(xvfb_.pid(), SIGCONT), 0);
  frames.join();
  EXPECT_FALSE(early) << "frames were rendered into segments the server still held";
  EXPECT_TRUE(presented);
}

}  // namespace
