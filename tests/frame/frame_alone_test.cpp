// The frame layer linked without the drawing layer: hooks of the test's own take the drawing
// layer's place behind the seam (SceneHooks) and record what the frame cycle asks of them,
// headless on the real device with the validation layer on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/game.h"
#include "headless_library.h"
#include "library_hooks.h"
#include "running_library.h"

namespace {

using game::detail::FrameSource;
using game::detail::GpuContext;
using game::detail::Status;

class RecordingHooks final : public game::detail::SceneHooks {
 public:
  Status StartScene(const GpuContext& gpu, FrameSource& frame) override {
    calls.push_back("start");
    device = gpu.device;
    source = &frame;
    return startResult;
  }
  void StopScene() override { calls.push_back("stop"); }
  void OnFrameBegin(std::uint32_t slot) override {
    calls.push_back("frame " + std::to_string(slot));
  }
  void ResetCameraForTarget(std::uint32_t width, std::uint32_t height) override {
    calls.push_back("camera " + std::to_string(width) + "x" + std::to_string(height));
  }
  void OnTargetResized(std::uint32_t width, std::uint32_t height) override {
    calls.push_back("resized " + std::to_string(width) + "x" + std::to_string(height));
  }

  std::vector<std::string> calls;
  Status startResult;
  VkDevice device = VK_NULL_HANDLE;
  FrameSource* source = nullptr;
};

class FrameAlone : public game::test::HeadlessLibrary {
 protected:
  void TearDown() override {
    HeadlessLibrary::TearDown();
    game::detail::ConnectScene(nullptr);
  }
  RecordingHooks hooks_;
};

// Start, three frames (the two slots in turn), the camera reset of SelectDrawTarget and stop
// reach the hooks in that order; the frame source they are handed is the running frame's.
TEST_F(FrameAlone, FrameCycleCallsTheConnectedHooksInOrder) {
  game::detail::ConnectScene(&hooks_);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  ASSERT_NE(hooks_.device, VK_NULL_HANDLE);
  ASSERT_NE(hooks_.source, nullptr);
  const VkExtent2D extent = hooks_.source->DrawTargetExtent();
  EXPECT_EQ(extent.width, 640U);
  EXPECT_EQ(extent.height, 480U);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    EXPECT_EQ(hooks_.source->BeginRecording(), game::detail::BeginRecording())
        << "the hooks' source records the frame the library began";
    ASSERT_EQ(game::Present(), 0);
  }
  ASSERT_EQ(game::SelectDrawTarget(game::kBackBuffer), 0);
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  const std::vector<std::string> expected = {"start",   "frame 0",        "frame 1",
                                             "frame 0", "camera 640x480", "stop"};
  EXPECT_EQ(hooks_.calls, expected);
}

// A size asked after start-up reaches the hooks once, when the target is remade at it (at once
// with no frame recording, else at the next frame's begin); asking the size it has tells nothing.
TEST_F(FrameAlone, ATargetResizedIsAnnouncedOnceAtItsNewSize) {
  game::detail::ConnectScene(&hooks_);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  ASSERT_EQ(game::SetWindowSize(320, 200), 0);
  EXPECT_EQ(hooks_.calls.back(), "resized 320x200") << "told at once, with no frame recording";
  ASSERT_EQ(game::SetWindowSize(320, 200), 0);
  ASSERT_EQ(game::ClearDrawTarget(), 0);
  ASSERT_EQ(game::SetWindowSize(100, 50), 0);  // the frame being recorded keeps 320 x 200
  ASSERT_EQ(game::Present(), 0);
  ASSERT_EQ(game::Present(), 0);
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  const std::vector<std::string> expected = {"start",          "resized 320x200", "frame 0",
                                             "resized 100x50", "frame 1",         "stop"};
  EXPECT_EQ(hooks_.calls, expected);
}

// A start the hooks refuse fails the library's start-up with their reason in its line, and
// the hooks are stopped; with no hooks connected the start-up fails before any device is made.
TEST_F(FrameAlone, RefusedOrMissingHooksFailTheStartUpWithTheirReason) {
  hooks_.startResult = game::detail::Failure(game::detail::Reason::kOutOfMemory, "test hooks");
  game::detail::ConnectScene(&hooks_);
  EXPECT_EQ(game::InitializeLibrary(), -1);
  EXPECT_FALSE(game::detail::IsLibraryUp());
  const std::vector<std::string> expected = {"start", "stop"};
  EXPECT_EQ(hooks_.calls, expected);
  std::string log = Log();
  EXPECT_NE(log.find("scene: "), std::string::npos) << log;
  EXPECT_NE(log.find("(test hooks)"), std::string::npos) << log;

  game::detail::ConnectScene(nullptr);
  EXPECT_EQ(game::InitializeLibrary(), -1);
  log = Log();
  EXPECT_NE(log.find("no drawing layer connected"), std::string::npos) << log;
}

}  // namespace
