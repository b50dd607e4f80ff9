// What a frame is drawn into and how it reaches the screen: the one interface the frame cycle
// (frame.cpp) calls, with one backend per way of presenting: the window's swapchain
// (swapchain.h), X shared-memory images rendered into or copied into
// (shared_memory/shared_memory_target.h), and the headless offscreen target
// (offscreen_target.h). A new way of presenting is one more class behind this interface, made at
// start-up (library_core.cpp).
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "frame_slot.h"
#include "status.h"
#include "target_images.h"

namespace game::detail {

// The colour image of the frame being recorded.
struct TargetImage {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

// The semaphores the frame's submission waits on and signals (VK_NULL_HANDLE: none).
struct SubmitSync {
  VkSemaphore wait = VK_NULL_HANDLE;
  VkSemaphore signal = VK_NULL_HANDLE;
};

class PresentTarget {
 public:
  PresentTarget() = default;
  PresentTarget(const PresentTarget&) = delete;
  PresentTarget& operator=(const PresentTarget&) = delete;
  virtual ~PresentTarget() = default;  // destroys what the target made (the device idle)

  // Shown in a window (false: rendered and never shown).
  virtual bool Windowed() const = 0;
  // What the start-up line calls the colour format ("swapchain", "shared-image", "colour").
  virtual const char* FormatLabel() const = 0;
  virtual VkPresentModeKHR PresentMode() const = 0;  // as asked and offered (windowed)
  virtual VkExtent2D Extent() const = 0;  // the target's size now; 0 x 0 while it has none

  // Size. The target's size should become width x height: a windowed target takes it as the
  // window's size where its surface leaves the size to it, the offscreen one is remade at it.
  virtual void RequestExtent(VkExtent2D extent) = 0;
  // The size the target should have now (the surface's, the window's or the asked one); a
  // zero-size window answers 0 x 0.
  virtual VkExtent2D WantedExtent() = 0;
  // Whether the next frame must first rebuild the target (a changed size, an out-of-date or
  // suboptimal swapchain, a failed rebuild).
  virtual bool NeedsRebuild() = 0;
  // Rebuilds at extent with the device idle (the frame cycle has shown any pending frame first,
  // ShowPending). A zero extent is no failure: the target then has no size (ZeroSized) and keeps
  // what it had. A failure leaves NeedsRebuild true.
  virtual Status Rebuild(VkExtent2D extent) = 0;
  virtual bool ZeroSized() const = 0;  // no frame can be made until a rebuild gives it a size
  // The step a failed rebuild is named by in its line (a string literal, Status::step).
  virtual const char* RebuildSubject() const = 0;

  // The failures below log nothing: each carries its step (Status::step, a string literal) for
  // the public call that ran the frame cycle to write once.
  // The frame. Acquire makes slot's image the one to render into (signalling acquired when the
  // target needs the semaphore); false when no frame can be made now (nothing was signalled),
  // with failure set when that is a failure (a skipped frame, say of a swapchain found out of
  // date and rebuilt, leaves it Ok).
  virtual bool Acquire(std::uint32_t slot, VkSemaphore acquired, Status& failure) = 0;
  virtual TargetImage Color() const = 0;  // after Acquire
  virtual const DepthBuffer& Depth() const = 0;
  // After rendering: moves the colour image to where presenting and a capture read it, and
  // returns the layout a capture copies it from.
  virtual VkImageLayout EndRendering(VkCommandBuffer commands, bool capture) = 0;
  // After the capture's copy (if any): the last commands of the frame.
  virtual void FinishCommands(VkCommandBuffer commands, bool capture) = 0;
  // Right before the submission; what it waits on (acquired, as passed to Acquire) and signals.
  virtual SubmitSync PrepareSubmit(VkSemaphore acquired) = 0;
  // After the submission, with the display there. showAtOnce: the frame is shown now, not
  // after the next one has been submitted (first frame, paced runs).
  // A failure: the frame was not shown (the run goes on).
  virtual Status Present(bool showAtOnce) = 0;
  // Shows a frame that was submitted and not yet shown, if any (before the window is held
  // inactive, rebuilt or closed). A failure: it was not shown.
  virtual Status ShowPending() = 0;
};

}  // namespace game::detail
