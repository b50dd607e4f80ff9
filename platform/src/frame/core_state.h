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
#include "status.h"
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
  CaptureBuffer capture;         // only when captures are asked for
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
  // The capture failures of the latest frame-cycle call that met one (FrameWarnings says which):
  // rare, with their detail, so kept here rather than in every call's FrameWarnings.
  Status captureBufferFailure;
  Status captureWriteFailure;
  std::uint64_t captureWriteFrame = 0;  // the frame whose capture was not written
};

// What failed in the frame cycle without failing the call that ran it: a frame skipped (a
// rebuild or an acquire failed) or not shown, a capture not recorded or not written, a capture
// buffer that could not grow. The frame cycle logs nothing; the public call that ran it writes
// these (WriteFrameWarnings): the steps once each (a frame loop meets them again and again, and
// their lines allocate nothing), the two capture lines each time.
struct FrameWarnings {
  // Made twice a frame and almost always left empty: nothing is set up but three bytes, and
  // nothing is destroyed.
  static constexpr int kMaxSteps = 4;
  struct Step {
    const char* name;  // Status::step, a string literal
    Reason reason;
    const char* call;    // the failed Vulkan call under the step (AddUnder), or nullptr
    const char* result;  // Status::vkResultName: the failed Vulkan call's result, or nullptr
  };
  Step steps[kMaxSteps];  // the first stepCount are set
  std::uint8_t stepCount = 0;
  bool captureBuffer = false;  // CoreState::captureBufferFailure: "frame capture buffer: ..."
  bool captureWrite = false;   // CoreState::captureWriteFailure: the line names the file

  bool Empty() const { return stepCount == 0 && !captureBuffer && !captureWrite; }

  // Keeps a failure's step and reason (its detail is not written); nothing for a success.
  void Add(const Status& status) {
    if (status.Ok() || stepCount == kMaxSteps) return;
    steps[stepCount++] = {status.step != nullptr ? status.step : "frame", status.reason, nullptr,
                          status.vkResultName};
  }
  // As Add, for a failure of the step named (a string literal) whose status names the call that
  // failed in it: "swapchain rebuild: vkCreateSwapchainKHR: ...".
  void AddUnder(const char* step, const Status& status) {
    if (status.Ok() || stepCount == kMaxSteps) return;
    steps[stepCount++] = {step, status.reason, status.step, status.vkResultName};
  }
};

// The frame layer's record (library_core.cpp), for the public calls kept in their own files;
// tests reach the present target through it (to wrap it in a test double, for example).
CoreState& CoreRecord();

// Rebuilds the present target now if it asks for it (a size asked through RequestExtent, say),
// with the device idle, grows a capture buffer it outgrows (a failure to: in warnings) and tells
// the drawing layer the new size. A failure leaves the target at a size it can draw at (the
// offscreen target: its old one).
Status FollowTargetSize(CoreState& core, FrameWarnings& warnings);

Status CreateFrameSlots(CoreState& core);  // partial slots are freed by DestroyFrameSlots
void DestroyFrameSlots(CoreState& core);

// The body of BeginRecording. nullptr when no frame can be recorded now (why, when that is a
// failure, in warnings).
const FrameRecording* BeginFrame(CoreState& core, FrameWarnings& warnings);

// Clears colour and depth of the frame being recorded (vkCmdClearAttachments).
void ClearInFrame(CoreState& core);

// Ends, submits and presents the frame (recording an empty cleared one when none has begun),
// writes an asked-for capture, paces. A failure (the submission) leaves the slot usable; what
// failed without failing the present is in warnings.
Status PresentFrame(CoreState& core, FrameWarnings& warnings);

// Shows the frame that was submitted and not yet shown, if any (before the window is held
// inactive, rebuilt or closed). A failure: it was not shown.
Status ShowUnshownFrame(CoreState& core);

// Writes the warnings' lines (WarnOnce for the steps, Warn for the captures'). The public calls
// that run the frame cycle call it.
void WriteWarningLines(const CoreState& core, const FrameWarnings& warnings);
inline void WriteFrameWarnings(const CoreState& core, const FrameWarnings& warnings) {
  if (!warnings.Empty()) WriteWarningLines(core, warnings);
}

// The size of what the frame layer draws into; 0 x 0 before start-up.
VkExtent2D CurrentTargetExtent(const CoreState& core);

}  // namespace game::detail
