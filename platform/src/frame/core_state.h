// Everything the device-and-frame layer holds while the library is up. One instance, owned by
// library_core.cpp; frame.cpp runs the frame cycle on it.
#pragma once

#include <cstdint>
#include <memory>

#include "capture.h"
#include "device.h"
#include "diagnostics_env.h"
#include "frame_pacer.h"
#include "frame_slot.h"
#include "gpu_context.h"
#include "library_hooks.h"
#include "present_target.h"
#include "window_sdl.h"

namespace game::detail {

inline constexpr VkExtent2D kDefaultTargetExtent{640, 480};

// The frame layer's state: one record, one "up" flag (IsLibraryUp). The instance's extension
// lists read at start-up live in `device`; the window's SDL state in `window`.
struct CoreState {
  bool up = false;
  bool windowedRequested = true;  // SetWindowedMode, before start-up
  bool singleInstance = true;     // SetSingleInstance, before start-up
  bool windowOpen = false;
  int lockSocket = -1;          // the single-instance lock, while held
  SceneHooks* scene = nullptr;  // the drawing layer's hooks (ConnectScene), from start-up on
  bool sceneStarted = false;    // StartScene was called: StopScene is owed
  Diagnostics diagnostics;
  Device device;
  // What frames are drawn into and how they are shown, chosen once at start-up
  // (targets/present_target.h); empty before it.
  std::unique_ptr<PresentTarget> target;
  VkExtent2D announcedExtent{};  // the target's size the drawing layer was last told of
  CaptureBuffer capture;  // only when captures are asked for
  FrameSlot slots[kFramesInFlight];
  FramePacer pacer;
  bool paced = false;
  VkClearColorValue clearColor{};  // the background colour, linear (the target is sRGB)
  WindowState window;              // the window and keyboard (window_sdl.cpp)

  // The frame cycle.
  std::uint32_t slot = 0;
  bool frameBegun = false;
  FrameRecording recording;
  std::uint64_t presentedFrames = 0;
  bool heapTrimmed = false;  // the heap left by the first frame's shader compiles handed back
  std::int64_t startNanoseconds = 0;
};

// The frame layer's record (library_core.cpp), for the public calls kept in their own files;
// tests reach the present target through it (to wrap it in a test double, for example).
CoreState& CoreRecord();

// Rebuilds the present target now if it asks for it (a size asked through RequestExtent, say),
// with the device idle, and grows a capture buffer it outgrows. A failure leaves the target at a
// size it can draw at (the offscreen target: its old one).
Status FollowTargetSize(CoreState& core);

Status CreateFrameSlots(CoreState& core);  // partial slots are freed by DestroyFrameSlots
void DestroyFrameSlots(CoreState& core);

// The body of BeginRecording. nullptr when no frame can be recorded now.
const FrameRecording* BeginFrame(CoreState& core);

// Clears colour and depth of the frame being recorded (vkCmdClearAttachments).
void ClearInFrame(CoreState& core);

// Ends, submits and presents the frame (recording an empty cleared one when none has begun),
// writes an asked-for capture, paces. A failure (the submission) leaves the slot usable.
Status PresentFrame(CoreState& core);

// Shows the frame that was submitted and not yet shown, if any (before the window is held
// inactive, rebuilt or closed).
void ShowUnshownFrame(CoreState& core);

// The size of what the frame layer draws into; 0 x 0 before start-up.
VkExtent2D CurrentTargetExtent(const CoreState& core);

}  // namespace game::detail
