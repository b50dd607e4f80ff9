// The windowed path of a CPU device on X11. Such a device's swapchain sends every frame through
// the X socket; here the frame is shown through images the X server shares
// (x11_shared_images.h). Where the device can import host memory, it renders straight into the
// shared segments (segment_images.h); otherwise the frame is rendered into the offscreen colour
// image of its slot and copied into the segment (copied_images.h). The target follows the
// window's size; a target rendered into that no longer imports at a new size is copied from then
// on.
#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <string>

#include "present_target.h"

namespace game::detail {

// How the start-up chose to fill the segments.
struct SharedMemoryChoice {
  bool direct = false;        // rendered straight into the segments
  std::string copiedBecause;  // copied: why not direct
};

// Opens the X side on the window (sdlDisplay is its Xlib Display*) and makes the images of
// extent, and a backend presenting through them (gpu and slots outlive it). Direct when
// notDirect is nullptr and the segments import; otherwise copied, with the reason in the choice.
// A failure (the detail says why this window cannot be shown that way) leaves nothing.
Status MakeSharedMemoryTarget(const GpuContext& gpu, const FrameSlot* slots, void* sdlDisplay,
                              unsigned long window, VkExtent2D extent, const char* notDirect,
                              VkPresentModeKHR presentMode, std::unique_ptr<PresentTarget>* target,
                              SharedMemoryChoice* choice);

}  // namespace game::detail
