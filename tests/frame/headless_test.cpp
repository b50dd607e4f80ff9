// The library's core run headless on the real device with the validation layer on: start-up,
// clearing, presenting, capture, the frame limit, and the life cycle of start and stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_state.h"
#include "diagnostics_env.h"
#include "game/game.h"
#include "gpu_context.h"
#include "headless_library.h"
#include "log.h"
#include "memory.h"
#include "png_image.h"
#include "running_library.h"
#include "validation.h"
#include "wrapped_target.h"

namespace {

using game::Color;

using game::test::kDiagnosticVariables;
using game::test::ReadFile;

// Folders made by the running test; removed when it passes.
std::vector<std::string>& MadeDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

std::string MakeTempDir() {
  std::string made = game::test::MakeTempDir("core-capture");
  if (!made.empty()) MadeDirs().push_back(made);
  return made;
}

void RemoveMadeDirs(bool keep) {
  if (!keep) {
    for (const std::string& dir : MadeDirs()) std::filesystem::remove_all(dir);
  }
  MadeDirs().clear();
}

// The byte an 8-bit sRGB target stores for a background component (the colour as it appears).
int ExpectedByte(float component) { return static_cast<int>(std::lround(component * 255.0f)); }

// The folders a test makes besides its own go with it, as its own does.
class HeadlessCore : public game::test::HeadlessLibrary {
 protected:
  void TearDown() override {
    HeadlessLibrary::TearDown();
    RemoveMadeDirs(HasFailure());  // a failed test keeps its folders for a look
  }
};

void ExpectUniform(const game::test::Picture& picture, Color color, const std::string& what) {
  const int points[][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}, {17, 301}};
  for (const auto& point : points) {
    const unsigned char* pixel = picture.At(point[0], point[1]);
    EXPECT_NEAR(pixel[0], ExpectedByte(color.r), 1)
        << what << " red at " << point[0] << "," << point[1];
    EXPECT_NEAR(pixel[1], ExpectedByte(color.g), 1)
        << what << " green at " << point[0] << "," << point[1];
    EXPECT_NEAR(pixel[2], ExpectedByte(color.b), 1)
        << what << " blue at " << point[0] << "," << point[1];
  }
}

TEST_F(HeadlessCore, CapturedFramesShowTheBackgroundColourOfEachFrame) {
  struct Case {
    const char* what;
    bool setColor;
    Color color;
    bool clear;
  };
  // Frame 1 is never coloured: the background starts black. Frame 4 presents without a clear:
  // a frame with nothing recorded is still cleared to the background colour.
  const Case cases[] = {
      {"default background", false, {0.0f, 0.0f, 0.0f, 1.0f}, true},
      {"mid tones", true, {0.2f, 0.4f, 0.6f, 1.0f}, true},
      {"pure red", true, {1.0f, 0.0f, 0.0f, 1.0f}, true},
      {"present without clear", true, {0.0f, 0.8f, 0.1f, 1.0f}, false},
      {"out of range clamps", true, {-1.0f, 2.0f, 0.5f, 1.0f}, true},
  };
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  setenv("LIGHTING_DEMO_CAPTURE", dir.c_str(), 1);
  setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "1,2,3,4,5", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  for (const Case& c : cases) {
    if (c.setColor) {
      ASSERT_EQ(game::SetBackgroundColor(c.color), 0);
    }
    if (c.clear) {
      ASSERT_EQ(game::ClearDrawTarget(), 0);
    }
    ASSERT_EQ(game::Present(), 0);
  }
  ASSERT_EQ(game::ShutdownLibrary(), 0);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04zu.png", i + 1);
    game::test::Picture picture;
    int channels = 0;
    ASSERT_TRUE(game::test::ReadPng(dir + name, &picture, &channels)) << dir + name;
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    Color expected = cases[i].color;
    expected.r = std::fmin(std::fmax(expected.r, 0.0f), 1.0f);
    expected.g = std::fmin(std::fmax(expected.g, 0.0f), 1.0f);
    ExpectUniform(picture, expected, cases[i].what);
  }
}

// The offscreen target is remade at an asked-for size before the next frame: the frame, its
// capture and the draw target's size are the new size's, clean under the validation layer.
TEST_F(HeadlessCore, OffscreenTargetIsRemadeAtTheAskedForSize) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  setenv("LIGHTING_DEMO_CAPTURE", dir.c_str(), 1);
  setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "1,2", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  ASSERT_EQ(game::ClearDrawTarget(), 0);
  ASSERT_EQ(game::Present(), 0);
  game::detail::CoreRecord().target->RequestExtent(VkExtent2D{320, 200});
  ASSERT_EQ(game::SetBackgroundColor({0.2f, 0.4f, 0.6f, 1.0f}), 0);
  ASSERT_EQ(game::ClearDrawTarget(), 0);
  const VkExtent2D extent = game::detail::DrawTargetExtent();
  EXPECT_EQ(extent.width, 320U);
  EXPECT_EQ(extent.height, 200U);
  ASSERT_EQ(game::Present(), 0);
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  const int sizes[][2] = {{640, 480}, {320, 200}};
  for (int frame = 1; frame <= 2; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
    game::test::Picture picture;
    int channels = 0;
    ASSERT_TRUE(game::test::ReadPng(dir + name, &picture, &channels)) << dir + name;
    EXPECT_EQ(picture.width, sizes[frame - 1][0]) << name;
    EXPECT_EQ(picture.height, sizes[frame - 1][1]) << name;
  }
  game::test::Picture resized;
  int channels = 0;
  ASSERT_TRUE(game::test::ReadPng(dir + "/frame-0002.png", &resized, &channels));
  const unsigned char* corner = resized.At(319, 199);
  EXPECT_NEAR(corner[0], ExpectedByte(0.2f), 1);
  EXPECT_NEAR(corner[2], ExpectedByte(0.6f), 1);
}

TEST_F(HeadlessCore, OnlyTheAskedForFramesAreCaptured) {
  const std::string dir = MakeTempDir();
  setenv("LIGHTING_DEMO_CAPTURE", dir.c_str(), 1);
  setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "2,5", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  for (int i = 0; i < 6; ++i) {
    game::ClearDrawTarget();
    game::Present();
  }
  game::ShutdownLibrary();
  for (int frame = 1; frame <= 6; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
    const bool wanted = frame == 2 || frame == 5;
    EXPECT_EQ(access((dir + name).c_str(), F_OK) == 0, wanted) << name;
  }
}

TEST_F(HeadlessCore, ClearAfterTheFrameHasBegunRepaintsIt) {
  const std::string dir = MakeTempDir();
  setenv("LIGHTING_DEMO_CAPTURE", dir.c_str(), 1);
  setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "1", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  ASSERT_EQ(game::SetBackgroundColor({0.9f, 0.9f, 0.9f, 1.0f}), 0);
  ASSERT_EQ(game::ClearDrawTarget(), 0);  // begins the frame with a grey clear
  const Color blue{0.0f, 0.0f, 1.0f, 1.0f};
  ASSERT_EQ(game::SetBackgroundColor(blue), 0);
  ASSERT_EQ(game::ClearDrawTarget(), 0);  // inside the frame: clears the attachments again
  ASSERT_EQ(game::Present(), 0);
  game::ShutdownLibrary();
  game::test::Picture picture;
  int channels = 0;
  ASSERT_TRUE(game::test::ReadPng(dir + "/frame-0001.png", &picture, &channels));
  ExpectUniform(picture, blue, "second clear");
}

TEST_F(HeadlessCore, RecordingSeamFollowsTheFrameCycle) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  ASSERT_TRUE(game::detail::IsLibraryUp());
  const game::detail::GpuContext& gpu = game::detail::Gpu();
  EXPECT_NE(gpu.device, VK_NULL_HANDLE);
  EXPECT_NE(gpu.queue, VK_NULL_HANDLE);
  EXPECT_TRUE(gpu.colorFormat == VK_FORMAT_B8G8R8A8_SRGB ||
              gpu.colorFormat == VK_FORMAT_R8G8B8A8_SRGB);
  EXPECT_NE(gpu.depthFormat, VK_FORMAT_UNDEFINED);
  VkExtent2D extent = game::detail::DrawTargetExtent();
  EXPECT_EQ(extent.width, 640U);
  EXPECT_EQ(extent.height, 480U);

  std::uint32_t expectedSlot = 0;
  for (int frame = 0; frame < 5; ++frame) {
    const game::detail::FrameRecording* first = game::detail::BeginRecording();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(game::detail::BeginRecording(), first) << "a begun frame is not begun again";
    EXPECT_EQ(first->slot, expectedSlot);
    EXPECT_EQ(first->extent.width, 640U);
    EXPECT_NE(first->commandBuffer, VK_NULL_HANDLE);
    ASSERT_EQ(game::Present(), 0);
    expectedSlot = (expectedSlot + 1) % game::detail::kFramesInFlight;
  }
}

TEST_F(HeadlessCore, FrameLimitClosesAfterTheLastPresent) {
  setenv("LIGHTING_DEMO_FRAMES", "3", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  int presented = 0;
  while (game::ProcessMessages() == 0 && presented < 100) {
    EXPECT_EQ(game::IsKeyDown(game::Key::kEscape), 0);
    game::ClearDrawTarget();
    game::Present();
    ++presented;
  }
  EXPECT_EQ(presented, 3);
}

// A frame limit that cannot be read is ignored with a line naming it, 0 among them: it would
// otherwise read as "no limit", which is what leaving the variable unset says.
TEST_F(HeadlessCore, UnreadableFrameLimitIsALineAndNoLimit) {
  for (const char* value : {"0", "-1", "ten", "", "00"}) {
    SCOPED_TRACE(value);
    setenv("LIGHTING_DEMO_FRAMES", value, 1);
    ASSERT_EQ(game::InitializeLibrary(), 0);
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(game::ProcessMessages(), 0) << "a limit was taken from it";
      game::ClearDrawTarget();
      game::Present();
    }
    ASSERT_EQ(game::ShutdownLibrary(), 0);
    const std::string line = std::string("LIGHTING_DEMO_FRAMES: ") +
                             game::detail::ReasonText(game::detail::Reason::kBadArgument);
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    std::filesystem::remove(dir_ + "/Log.txt");
  }
}

// Every refused diagnostics variable is one line at start-up, naming it and its value, in the
// order they are read and before the start-up's own line; the frames that follow add none, and the
// run goes on without them (no limit, no capture).
TEST_F(HeadlessCore, RefusedDiagnosticsVariablesAreALineEachAtStartUp) {
  setenv("LIGHTING_DEMO_FRAMES", "ten", 1);
  setenv("LIGHTING_DEMO_CAPTURE", dir_.c_str(), 1);
  setenv("LIGHTING_DEMO_CAPTURE_FRAMES", "1,x", 1);
  setenv("LIGHTING_DEMO_PRESENT_MODE", "sideways", 1);
  setenv("LIGHTING_DEMO_PRESENT_PATH", "pigeon", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  unsetenv("LIGHTING_DEMO_PRESENT_PATH");
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(game::ProcessMessages(), 0);
    ASSERT_EQ(game::ClearDrawTarget(), 0);
    ASSERT_EQ(game::Present(), 0);
  }
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  const std::string log = Log();
  const std::string invalid = game::detail::ReasonText(game::detail::Reason::kBadArgument);
  std::size_t previous = 0;
  for (const char* expected :
       {"LIGHTING_DEMO_FRAMES: # (ten)", "LIGHTING_DEMO_CAPTURE_FRAMES: # (1,x)",
        "LIGHTING_DEMO_PRESENT_MODE: # (sideways)", "LIGHTING_DEMO_PRESENT_PATH: # (pigeon)",
        "start-up: headless"}) {
    std::string line = expected;
    const std::size_t mark = line.find('#');
    if (mark != std::string::npos) line.replace(mark, 1, invalid);
    SCOPED_TRACE(line);
    const std::size_t at = log.find(line + (mark != std::string::npos ? "\n" : ""));
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_GE(at, previous) << "out of order: " << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "written twice: " << log;
    previous = at;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/frame-0001.png")) << "a refused list captured";
}

// The running offscreen target behind a double whose first acquires fail, whose presents fail
// and whose rebuilds fail (each when its fault is a failure), with the status a swapchain's step
// would return.
class FailingTarget final : public game::test::WrappedTarget {
 public:
  struct Faults {
    int acquires = 0;  // how many acquires fail, with acquire
    Status acquire;
    Status present;  // every present, when a failure
    Status rebuild;  // every frame asks for a rebuild, which fails, when a failure
  };
  FailingTarget(std::unique_ptr<PresentTarget> inner, Faults faults)
      : WrappedTarget(std::move(inner)), faults_(std::move(faults)) {}

  // The first failedAcquires acquires and every present fail, with the steps' names alone.
  static void Install(int failedAcquires) {
    Install(Faults{
        failedAcquires,
        game::detail::StepFailure("vkAcquireNextImageKHR", game::detail::Reason::kVulkanFailed),
        game::detail::StepFailure("vkQueuePresentKHR", game::detail::Reason::kVulkanFailed),
        {}});
  }
  static void Install(Faults faults) { WrappedTarget::Install<FailingTarget>(std::move(faults)); }

  bool NeedsRebuild() override { return !faults_.rebuild.Ok() || WrappedTarget::NeedsRebuild(); }
  Status Rebuild(VkExtent2D extent) override {
    return faults_.rebuild.Ok() ? WrappedTarget::Rebuild(extent) : faults_.rebuild;
  }
  bool Acquire(std::uint32_t slot, VkSemaphore acquired, Status& failure) override {
    if (faults_.acquires > 0) {
      --faults_.acquires;
      failure = faults_.acquire;
      return false;
    }
    return WrappedTarget::Acquire(slot, acquired, failure);
  }
  Status Present(bool showAtOnce) override {
    return faults_.present.Ok() ? WrappedTarget::Present(showAtOnce) : faults_.present;
  }

 private:
  Faults faults_;
};

// What fails in the frame cycle without failing its call: a frame whose acquire fails is skipped,
// a frame not shown is no refused Present; each step is one line, however many frames meet it,
// written by the public call that ran the cycle.
TEST_F(HeadlessCore, FrameStepsThatFailAreALineEachOnceAndTheRunGoesOn) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  FailingTarget::Install(3);
  const std::uint64_t linesBefore = game::detail::LogLinesWritten();
  ASSERT_EQ(game::ClearDrawTarget(), 0);  // acquire 1 fails: no frame begun
  EXPECT_EQ(game::detail::LogLinesWritten(), linesBefore + 1) << "written by ClearDrawTarget";
  for (int frame = 0; frame < 6; ++frame) {
    EXPECT_EQ(game::ClearDrawTarget(), 0);
    EXPECT_EQ(game::Present(), 0);
  }
  // Acquires 2 and 3 fail in the first round; five frames are submitted after.
  EXPECT_EQ(game::detail::CoreRecord().presentedFrames, 5U);
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  const std::string log = Log();
  const std::string invalid = game::detail::ReasonText(game::detail::Reason::kVulkanFailed);
  for (const std::string& line :
       {"vkAcquireNextImageKHR: " + invalid + "\n", "vkQueuePresentKHR: " + invalid + "\n"}) {
    SCOPED_TRACE(line);
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "written twice: " << log;
  }
}

// A Vulkan call that fails in a step of the frame cycle (as the swapchain's calls return it,
// VulkanCallFailure) is one line over a run of frames, written by the public call that ran the
// cycle, naming the step, the call and its result.
TEST_F(HeadlessCore, AFailedVulkanCallInTheFrameCycleIsOneLineNamingTheCallAndItsResult) {
  using game::detail::VulkanCallFailure;
  const std::string failed = game::detail::ReasonText(game::detail::Reason::kVulkanFailed);
  struct Case {
    const char* what;
    FailingTarget::Faults faults;
    std::string line;
  };
  const Case cases[] = {
      {"acquire",
       {2, VulkanCallFailure(VK_ERROR_SURFACE_LOST_KHR, "vkAcquireNextImageKHR"), {}, {}},
       "vkAcquireNextImageKHR: " + failed + " (VK_ERROR_SURFACE_LOST_KHR)\n"},
      {"present",
       {0, {}, VulkanCallFailure(VK_ERROR_DEVICE_LOST, "vkQueuePresentKHR"), {}},
       "vkQueuePresentKHR: " + failed + " (VK_ERROR_DEVICE_LOST)\n"},
      {"rebuild",
       {0, {}, {}, VulkanCallFailure(VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkCreateSwapchainKHR")},
       ": vkCreateSwapchainKHR: " + failed + " (VK_ERROR_OUT_OF_DEVICE_MEMORY)\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_EQ(game::InitializeLibrary(), 0);
    FailingTarget::Install(test.faults);
    const std::uint64_t linesBefore = game::detail::LogLinesWritten();
    for (int frame = 0; frame < 4; ++frame) {
      EXPECT_EQ(game::ClearDrawTarget(), 0);
      EXPECT_EQ(game::Present(), 0);
    }
    EXPECT_EQ(game::detail::LogLinesWritten(), linesBefore + 1) << "one line for the run";
    ASSERT_EQ(game::ShutdownLibrary(), 0);
    const std::string log = Log();
    const std::size_t at = log.find(test.line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(test.line, at + 1), std::string::npos) << "written twice: " << log;
  }
}

TEST_F(HeadlessCore, EveryOperationFailsWhileTheLibraryIsDown) {
  auto expectAllRefused = [](const char* when) {
    EXPECT_EQ(game::ShutdownLibrary(), -1) << when;
    EXPECT_EQ(game::SelectDrawTarget(game::kBackBuffer), -1) << when;
    EXPECT_EQ(game::SetBackgroundColor({1.0f, 1.0f, 1.0f, 1.0f}), -1) << when;
    EXPECT_EQ(game::ClearDrawTarget(), -1) << when;
    EXPECT_EQ(game::Present(), -1) << when;
    EXPECT_EQ(game::ProcessMessages(), -1) << when;
    EXPECT_EQ(game::IsKeyDown(game::Key::kEscape), -1) << when;
    EXPECT_FALSE(game::detail::IsLibraryUp()) << when;
    EXPECT_EQ(game::detail::BeginRecording(), nullptr) << when;
  };
  expectAllRefused("before start-up");
  // Each refusal is one line, as the drawing layer's are.
  const std::string refusals = Log();
  for (const char* operation : {"ShutdownLibrary", "SelectDrawTarget", "SetBackgroundColor",
                                "ClearDrawTarget", "Present", "ProcessMessages", "IsKeyDown"}) {
    EXPECT_NE(refusals.find(std::string(operation) + ": the library is not initialised"),
              std::string::npos)
        << refusals;
  }
  EXPECT_EQ(game::SetWindowedMode(true), 0);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  EXPECT_EQ(game::InitializeLibrary(), 0) << "a second start-up reports success at once";
  EXPECT_EQ(game::SetWindowedMode(true), -1) << "the mode is chosen before start-up";
  EXPECT_EQ(game::SelectDrawTarget(game::kBackBuffer), 0);
  EXPECT_EQ(game::SelectDrawTarget(7), -1);
  EXPECT_EQ(game::SelectDrawTarget(-1), -1);
  EXPECT_EQ(game::ClearDrawTarget(), 0);
  EXPECT_EQ(game::Present(), 0);
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  expectAllRefused("after shut-down");

  // A new start works as the first did, and a frame left half recorded is released cleanly.
  ASSERT_EQ(game::InitializeLibrary(), 0);
  EXPECT_EQ(game::ClearDrawTarget(), 0);
  EXPECT_EQ(game::Present(), 0);
  EXPECT_EQ(game::ClearDrawTarget(), 0);
  EXPECT_EQ(game::ShutdownLibrary(), 0);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  EXPECT_EQ(game::ClearDrawTarget(), 0);
  EXPECT_EQ(game::Present(), 0);
  EXPECT_EQ(game::ShutdownLibrary(), 0);
}

TEST_F(HeadlessCore, LogRecordsStartUpAndShutDown) {
  ASSERT_EQ(game::InitializeLibrary(), 0);
  game::Present();
  ASSERT_EQ(game::ShutdownLibrary(), 0);
  const std::string log = ReadFile("Log.txt");
  EXPECT_NE(log.find("start-up: headless"), std::string::npos) << log;
  EXPECT_NE(log.find("device: "), std::string::npos) << log;
  EXPECT_NE(log.find("Vulkan 1.3"), std::string::npos) << log;
  EXPECT_NE(log.find("colour format: B8G8R8A8_SRGB"), std::string::npos) << log;
  EXPECT_NE(log.find("shut-down: 1 frames presented"), std::string::npos) << log;
}

// The counter the other tests rely on does count: a deliberately invalid call must raise it.
TEST(ValidationMessenger, CountsAnInvalidCall) {
  for (const char* name : kDiagnosticVariables) unsetenv(name);
  setenv("LIGHTING_DEMO_HEADLESS", "1", 1);
  ASSERT_EQ(game::InitializeLibrary(), 0);
  const std::uint32_t before = game::detail::ValidationMessageCount();
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = 0;  // invalid: a buffer has a non-zero size
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  vkCreateBuffer(game::detail::Gpu().device, &info, nullptr, &buffer);
  if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(game::detail::Gpu().device, buffer, nullptr);
  EXPECT_GT(game::detail::ValidationMessageCount(), before);
  game::ShutdownLibrary();
}

TEST(FrameList, ParsesPositiveFrameNumbersAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int count;
    std::uint64_t first;
    std::uint64_t last;
  };
  const Case cases[] = {
      {"1,79,157", true, 3, 1, 157},
      {"42", true, 1, 42, 42},
      {"", false, 0, 0, 0},
      {"0", false, 0, 0, 0},
      {"1,,2", false, 0, 0, 0},
      {"1,2,", false, 0, 0, 0},
      {"7,x", false, 0, 0, 0},
      {"-3", false, 0, 0, 0},
      {"99999999999999999999999", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t frames[4] = {};
    int count = -1;
    EXPECT_EQ(game::detail::ParseFrameList(c.text, frames, 4, &count), c.ok) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    if (c.ok) {
      EXPECT_EQ(frames[0], c.first) << c.text;
      EXPECT_EQ(frames[c.count - 1], c.last) << c.text;
    }
  }
  std::uint64_t few[2] = {};
  int count = 0;
  EXPECT_FALSE(game::detail::ParseFrameList("1,2,3", few, 2, &count)) << "more frames than room";
}

}  // namespace

namespace {

// The discrete profile's view of lavapipe's one memory type (every property bit): a request for
// host access sees system memory, any other sees device-local memory the host cannot reach, and
// nothing is both, so the uploads must take their staging copies.
TEST(MemoryProfile, DiscreteSeesNoTypeBothDeviceLocalAndHostVisible) {
  using game::detail::FindMemoryType;
  using game::detail::MemoryProfile;
  using game::detail::MemoryTypeFlags;
  VkPhysicalDeviceMemoryProperties memory{};
  memory.memoryTypeCount = 1;
  memory.memoryTypes[0].propertyFlags =
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  constexpr VkMemoryPropertyFlags kDirect =
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  constexpr VkMemoryPropertyFlags kHost =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  EXPECT_EQ(FindMemoryType(memory, 1u, kDirect, 0), 0);
  game::detail::SetMemoryProfile(MemoryProfile::kDiscrete);
  EXPECT_EQ(FindMemoryType(memory, 1u, kDirect, 0), -1);
  EXPECT_EQ(FindMemoryType(memory, 1u, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0), 0);
  EXPECT_EQ(MemoryTypeFlags(memory, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT),
            VkMemoryPropertyFlags{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT});
  EXPECT_EQ(FindMemoryType(memory, 1u, kHost, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0);
  EXPECT_EQ(MemoryTypeFlags(memory, 0, kHost) & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0u);
  game::detail::SetMemoryProfile(MemoryProfile::kDeviceOffered);
  EXPECT_EQ(MemoryTypeFlags(memory, 0, 0), memory.memoryTypes[0].propertyFlags);
}

}  // namespace
