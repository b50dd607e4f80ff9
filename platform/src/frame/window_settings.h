// What a program asked of its window before (or since) start-up: the title, the size the window
// and the headless target open at, whether the user may resize it. Kept across start-ups, as
// SetWindowedMode's choice is; the demo never changes them.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

namespace game::detail {

inline constexpr std::size_t kMaxTitleBytes = 255;
inline constexpr std::uint32_t kLargestWindowSide = 16384;  // before the device can say

struct WindowSettings {
  char title[kMaxTitleBytes + 1] = "Lighting Demo";
  VkExtent2D extent{640, 480};
  bool resizable = false;
};

// The one record (library_window.cpp).
WindowSettings& RequestedWindow();

}  // namespace game::detail
