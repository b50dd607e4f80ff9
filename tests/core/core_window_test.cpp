// The library's core in a real window on a private Xvfb, in process: capture from the swapchain,
// the zero-size surface wait, the keyboard latch and the close request, all with the validation
// layer on. CTest runs the suite three times: on the present path the library picks here
// (shared-memory images rendered into, lavapipe being a CPU device that imports host memory),
// with those images filled by a copy instead, and with the swapchain forced.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core_state.h"
#include "e2e_harness.h"
#include "game/game.h"
#include "gpu_context.h"
#include "log.h"
#include "png_reader.h"
#include "present_target.h"
#include "running_library.h"
#include "segment_images.h"
#include "validation.h"
#include "window_pixels.h"

namespace {

using game::Key;

bool PresentPathAsked(const char* name) {
  const char* path = std::getenv("LIGHTING_DEMO_PRESENT_PATH");
  return path != nullptr && std::strcmp(path, name) == 0;
}
bool SwapchainForced() { return PresentPathAsked("swapchain"); }

// The running library's present target, wrapped: its next `queries` size queries answer 0 x 0,
// as a minimised window does on some platforms (Xvfb never does), and the next frame rebuilds.
// The rest goes to the real target, which handles the zero size itself.
class ZeroSizeTarget final : public game::detail::PresentTarget {
 public:
  ZeroSizeTarget(std::unique_ptr<PresentTarget> inner, std::uint32_t queries)
      : inner_(std::move(inner)), zeroQueries_(queries), rebuild_(queries > 0) {}
  ZeroSizeTarget(const ZeroSizeTarget&) = delete;
  ZeroSizeTarget& operator=(const ZeroSizeTarget&) = delete;
  ~ZeroSizeTarget() override = default;

  // Wraps the running library's target.
  static void Install(std::uint32_t queries) {
    auto& target = game::detail::RunningCore().target;
    ASSERT_NE(target, nullptr);
    target = std::make_unique<ZeroSizeTarget>(std::move(target), queries);
  }

  bool Windowed() const override { return inner_->Windowed(); }
  const char* FormatLabel() const override { return inner_->FormatLabel(); }
  VkPresentModeKHR PresentMode() const override { return inner_->PresentMode(); }
  VkExtent2D Extent() const override { return inner_->Extent(); }
  void RequestExtent(VkExtent2D extent) override { inner_->RequestExtent(extent); }
  VkExtent2D WantedExtent() override {
    if (zeroQueries_ == 0) return inner_->WantedExtent();
    --zeroQueries_;
    return VkExtent2D{0, 0};
  }
  bool NeedsRebuild() override {
    const bool asked = rebuild_;
    rebuild_ = false;
    return inner_->NeedsRebuild() || asked;
  }
  game::detail::Status Rebuild(VkExtent2D extent) override { return inner_->Rebuild(extent); }
  bool ZeroSized() const override { return inner_->ZeroSized(); }
  const char* RebuildSubject() const override { return inner_->RebuildSubject(); }
  bool Acquire(std::uint32_t slot, VkSemaphore acquired) override {
    return inner_->Acquire(slot, acquired);
  }
  game::detail::TargetImage Color() const override { return inner_->Color(); }
  const game::detail::DepthBuffer& Depth() const override { return inner_->Depth(); }
  VkImageLayout EndRendering(VkCommandBuffer commands, bool capture) override {
    return inner_->EndRendering(commands, capture);
  }
  void FinishCommands(VkCommandBuffer commands, bool capture) override {
    inner_->FinishCommands(commands, capture);
  }
  game::detail::SubmitSync PrepareSubmit(VkSemaphore acquired) override {
    return inner_->PrepareSubmit(acquired);
  }
  void Present(bool showAtOnce) override { inner_->Present(showAtOnce); }
  void ShowPending() override { inner_->ShowPending(); }

 private:
  std::unique_ptr<PresentTarget> inner_;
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
      {true, VK_FORMAT_B8G8R8A8_SRGB, true},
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

}  // namespace
