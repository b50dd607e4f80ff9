// The library's core in a real window on a private Xvfb, in process: capture from the swapchain,
// the zero-size surface wait, the keyboard latch and the close request, all with the validation
// layer on. CTest runs the suite three times: on the present path the library picks here
// (shared-memory images rendered into, lavapipe being a CPU device that imports host memory),
// with those images filled by a copy instead, and with the swapchain forced.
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
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"
#include "game/game.h"
#include "gpu_context.h"
#include "log.h"
#include "png_reader.h"
#include "segment_images.h"
#include "swapchain.h"
#include "validation.h"
#include "window_pixels.h"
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
  game::detail::InjectZeroSurfaceExtent(3);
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
  constexpr int kWidth = 803;
  constexpr int kHeight = 601;
  ASSERT_EQ(game::e2e::RunTool({"xdotool", "windowsize", "--sync", window, std::to_string(kWidth),
                                std::to_string(kHeight)},
                               {{"DISPLAY", xvfb_.display()}}, 10.0, nullptr),
            0);
  ASSERT_EQ(game::SetBackgroundColor({0.25f, 0.5f, 0.75f, 1.0f}), 0);
  const unsigned char expected[3] = {64, 128, 191};
  std::vector<unsigned char> pixels;
  std::size_t wrong = 0;
  VkExtent2D extent{};
  // The server shows a put some time after the present returns: look again, for up to 5 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    ASSERT_EQ(game::ProcessMessages(), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
    extent = game::detail::DrawTargetExtent();
    if (extent.width != static_cast<std::uint32_t>(kWidth)) continue;
    ASSERT_TRUE(game::test::ReadWindowPixels(xvfb_.display(), std::stoul(window), kWidth, kHeight,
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
  } while ((extent.width != static_cast<std::uint32_t>(kWidth) || wrong != 0) &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(extent.width, static_cast<std::uint32_t>(kWidth));
  EXPECT_EQ(extent.height, static_cast<std::uint32_t>(kHeight));
  EXPECT_EQ(wrong, 0U) << "pixels of the window that are not the background";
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
  const char* why = nullptr;
  ASSERT_TRUE(game::detail::OpenSharedImages(display, window, &why)) << why;
  ASSERT_TRUE(game::detail::MakeSharedImages(game::detail::PackedImageLayout(64, 64), 2));
  ASSERT_NE(game::detail::SharedImagePixels(0), nullptr);

  StopServer();
  ASSERT_TRUE(game::detail::PutSharedImage(0));
  std::atomic<bool> handedOut{false};
  std::thread writer([&handedOut] {
    if (game::detail::SharedImagePixels(0) != nullptr) handedOut = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool early = handedOut;
  ASSERT_EQ(kill(xvfb_.pid(), SIGCONT), 0);
  writer.join();
  EXPECT_FALSE(early) << "the segment was handed out while the server still held its put";
  EXPECT_TRUE(handedOut) << "the segment was never handed out";
  // The other image was not put: it is there at once.
  EXPECT_NE(game::detail::SharedImagePixels(1), nullptr);
  game::detail::CloseSharedImages();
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
