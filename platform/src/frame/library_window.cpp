// The public window, mouse and clock operations for programs other than the demo: the title,
// size and resizability asked before or after start-up, the draw target's size, the mouse and
// the library's clock. The headless target follows a size asked after start-up here too.
#include <cstdio>
#include <cstring>

#include "core_state.h"
#include "game/game.h"
#include "log.h"
#include "refusal.h"
#include "running_library.h"
#include "window_sdl.h"
#include "window_settings.h"

namespace game {
namespace detail {
namespace {

WindowSettings g_settings;

// The bytes of title that fit, cut before a UTF-8 character that would not fit whole.
std::size_t FittingTitleLength(const char* title) {
  std::size_t length = std::strlen(title);
  if (length <= kMaxTitleBytes) return length;
  length = kMaxTitleBytes;
  // A continuation byte (10xxxxxx) at the cut belongs to the character before it.
  while (length > 0 && (static_cast<unsigned char>(title[length]) & 0xC0U) == 0x80U) --length;
  return length;
}

// The longest side an image may have: the device's limit once up, the library's own before.
std::uint32_t LargestSide(const CoreState& core) {
  if (!core.up) return kLargestWindowSide;
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(core.device.gpu.physicalDevice, &properties);
  return properties.limits.maxImageDimension2D;
}

}  // namespace

WindowSettings& RequestedWindow() { return g_settings; }

}  // namespace detail

using detail::CoreRecord;

int SetWindowTitle(const char* title) {
  if (title == nullptr) return detail::Refuse("SetWindowTitle", detail::Reason::kBadArgument);
  detail::WindowSettings& settings = detail::RequestedWindow();
  const std::size_t length = detail::FittingTitleLength(title);
  std::memcpy(settings.title, title, length);
  settings.title[length] = '\0';
  if (CoreRecord().up) detail::RetitleWindow(settings.title);
  return 0;
}

int SetWindowSize(int width, int height) {
  detail::CoreState& core = CoreRecord();
  const std::uint32_t largest = detail::LargestSide(core);
  if (width < 1 || height < 1 || static_cast<std::uint32_t>(width) > largest ||
      static_cast<std::uint32_t>(height) > largest) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%d x %d is not from 1 x 1 to %u x %u", width, height,
                  largest, largest);
    return detail::Refuse("SetWindowSize", detail::Reason::kBadArgument, detail);
  }
  const VkExtent2D extent{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  detail::RequestedWindow().extent = extent;
  if (!core.up) return 0;
  // The target's size should become this: a window is resized and the window system answers
  // with the new size, which the frame that begins after it is drawn at (the shared images
  // follow the window's size, the swapchain is rebuilt); the headless target is remade at it.
  if (core.windowOpen) detail::ResizeWindow(width, height);
  core.target->RequestExtent(extent);
  if (core.windowOpen || core.frameBegun) return 0;  // the frame being recorded keeps its target
  detail::FrameWarnings warnings;
  const detail::Status status = detail::FollowTargetSize(core, warnings);
  detail::WriteFrameWarnings(core, warnings);
  return status.Ok() ? 0 : detail::Refuse("SetWindowSize", status);
}

int SetWindowResizable(bool resizable) {
  detail::RequestedWindow().resizable = resizable;
  if (CoreRecord().up) detail::MakeWindowResizable(resizable);
  return 0;
}

int GetDrawTargetSize(int* width, int* height) {
  if (!CoreRecord().up) return -1;
  if (width == nullptr || height == nullptr) {
    return detail::RefuseOnce("GetDrawTargetSize", detail::Reason::kBadArgument);
  }
  const VkExtent2D extent = detail::DrawTargetExtent();
  *width = static_cast<int>(extent.width);
  *height = static_cast<int>(extent.height);
  return 0;
}

int GetMousePosition(int* x, int* y) {
  const detail::CoreState& core = CoreRecord();
  if (!core.up) return -1;
  if (x == nullptr || y == nullptr) {
    return detail::RefuseOnce("GetMousePosition", detail::Reason::kBadArgument);
  }
  *x = 0;
  *y = 0;
  if (core.windowOpen) detail::MousePixelPosition(x, y);
  return 0;
}

int IsMouseButtonDown(MouseButton button) {
  const detail::CoreState& core = CoreRecord();
  if (!core.up) return -1;
  if (!core.windowOpen) return 0;
  return detail::MouseButtonDown(button) ? 1 : 0;
}

int GetMouseWheel() {
  const detail::CoreState& core = CoreRecord();
  if (!core.up || !core.windowOpen) return 0;
  return detail::MouseWheelSteps();
}

double GetTime() {
  const detail::CoreState& core = CoreRecord();
  if (!core.up) return -1.0;
  return static_cast<double>(detail::MonotonicNanoseconds() - core.startNanoseconds) / 1e9;
}

}  // namespace game
