// Everything the device-and-frame layer holds while the library is up. One instance, owned by
// library_core.cpp; frame.cpp runs the frame cycle on it.
#pragma once

#include <cstdint>

#include "capture.h"
#include "device.h"
#include "diagnostics_env.h"
#include "frame_pacer.h"
#include "gpu_context.h"
#include "offscreen_target.h"
#include "shared_image_target.h"
#include "swapchain.h"
#include "window_sdl.h"

namespace game::detail {

inline constexpr VkExtent2D kDefaultTargetExtent{640, 480};

struct FrameSlot {
  VkFence inFlight = VK_NULL_HANDLE;  // created signalled, so the first wait returns at once
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkSemaphore imageAcquired = VK_NULL_HANDLE;
};

// How frames reach the screen, chosen once at start-up.
enum class PresentPath {
  kOffscreen,     // headless: rendered and never shown
  kSwapchain,     // the window's Vulkan swapchain
  kSharedImages,  // X shared-memory images of the window, rendered into or copied into
};

// The frame layer's state: one record, one "up" flag (IsLibraryUp). The instance's extension
// lists read at start-up live in `device`; the window's SDL state in `window`.
struct CoreState {
  bool up = false;
  bool windowedRequested = true;  // SetWindowedMode, before start-up
  bool windowOpen = false;
  int lockSocket = -1;        // the single-instance lock, while held
  bool sceneStarted = false;  // StartScene was called: StopScene is owed
  Diagnostics diagnostics;
  Device device;
  Swapchain swapchain;        // windowed runs
  OffscreenTarget offscreen;  // headless runs; the shared-image path's depth (and colour, copied)
  SharedImageTarget shared;   // the shared-image path
  PresentPath presentPath = PresentPath::kOffscreen;
  VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;  // windowed: as asked and offered
  CaptureBuffer capture;                                    // only when captures are asked for
  FrameSlot slots[kFramesInFlight];
  FramePacer pacer;
  bool paced = false;
  VkClearColorValue clearColor{};  // the background colour, linear (the target is sRGB)
  WindowState window;              // the window and keyboard (window_sdl.cpp)

  // The frame cycle.
  std::uint32_t slot = 0;
  bool frameBegun = false;
  std::uint32_t imageIndex = 0;
  bool rebuildSwapchain = false;  // or, on the shared-image path, the offscreen target
  bool targetZeroExtent = false;  // the shared-image path's window has no size
  std::int32_t unshownSlot = -1;  // shared-image path: a slot rendered and not yet shown
  FrameRecording recording;
  std::uint64_t presentedFrames = 0;
  bool heapTrimmed = false;  // the heap left by the first frame's shader compiles handed back
  std::int64_t startNanoseconds = 0;
  // Headless: the size SetWindowSize asked for while a frame was being recorded, taken at the
  // next frame's begin (FollowRequestedExtent); {0, 0} for none.
  VkExtent2D requestedExtent{};
};

// The frame layer's record (library_core.cpp), for the public calls kept in their own files.
CoreState& CoreRecord();

// Headless: remakes the offscreen target (and a capture buffer it outgrows) at requestedExtent,
// with the device idle, and clears the request. false (logged) when the new size could not be
// made; the target is then back at its old size. Nothing to do without a request.
bool FollowRequestedExtent(CoreState& core);

bool CreateFrameSlots(CoreState& core);  // false (logged) on failure; partial slots are freed later
void DestroyFrameSlots(CoreState& core);

// The body of BeginRecording. nullptr when no frame can be recorded now.
const FrameRecording* BeginFrame(CoreState& core);

// Clears colour and depth of the frame being recorded (vkCmdClearAttachments).
void ClearInFrame(CoreState& core);

// Ends, submits and presents the frame (recording an empty cleared one when none has begun),
// writes an asked-for capture, paces. 0, or -1 when presenting failed.
int PresentFrame(CoreState& core);

// Shared-image path: shows the frame that was rendered and not yet shown, if any (before the
// window is held inactive, rebuilt or closed).
void ShowUnshownFrame(CoreState& core);

// What the frame layer draws into: the swapchain's current image or the slot's offscreen image.
VkExtent2D CurrentTargetExtent(const CoreState& core);

}  // namespace game::detail
