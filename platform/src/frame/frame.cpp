// The frame cycle: two frames in flight, each slot with its fence, command buffer and acquire
// semaphore. Order: wait fence, acquire, reset fence, record, submit, present.
#include <malloc.h>

#include <cstdint>

#include "barriers.h"
#include "core_state.h"
#include "library_hooks.h"
#include "log.h"
#include "vulkan_check.h"
#include "window_sdl.h"

namespace game::detail {
namespace {

constexpr int kZeroExtentWaitMs = 100;
// The first frame whose begin has waited on the first frame's slot.
constexpr std::uint64_t kTrimAfterFrame = kFramesInFlight + 1;

bool Windowed(const CoreState& core) { return core.presentPath != PresentPath::kOffscreen; }
bool OnSwapchain(const CoreState& core) { return core.presentPath == PresentPath::kSwapchain; }
bool OnSharedImages(const CoreState& core) {
  return core.presentPath == PresentPath::kSharedImages;
}
// Rendered straight into the slot's shared segment.
bool IntoSegments(const CoreState& core) { return OnSharedImages(core) && core.shared.direct; }

VkImage CurrentColorImage(const CoreState& core) {
  if (OnSwapchain(core)) return core.swapchain.images[core.imageIndex];
  return IntoSegments(core) ? core.shared.segments.images[core.slot]
                            : core.offscreen.images[core.slot];
}

VkImageView CurrentColorView(const CoreState& core) {
  if (OnSwapchain(core)) return core.swapchain.views[core.imageIndex];
  return IntoSegments(core) ? core.shared.segments.views[core.slot]
                            : core.offscreen.views[core.slot];
}

const DepthBuffer& CurrentDepth(const CoreState& core) {
  return OnSwapchain(core) ? core.swapchain.depth : core.offscreen.depth;
}

// A slow CPU driver can take longer than any finite timeout we would pick; never give up.
bool WaitForSlot(const CoreState& core, const FrameSlot& slot) {
  while (true) {
    VkResult result =
        vkWaitForFences(core.device.gpu.device, 1, &slot.inFlight, VK_TRUE, UINT64_MAX);
    if (result == VK_SUCCESS) return true;
    if (result != VK_TIMEOUT) return CheckVkResultOnce(result, "vkWaitForFences");
  }
}

// Shows the frame rendered in slot once its submission has completed.
void ShowSlot(CoreState& core, std::uint32_t slot) {
  if (WaitForSlot(core, core.slots[slot]) && !ShowSharedImage(core.device.gpu, core.shared, slot)) {
    LogFailureOnce("shared-image present", Reason::kWindowFailed);
  }
}

// The shared-image path follows the window's size: the offscreen target and the images are
// remade at the new size with the device idle. false while no frame can be made.
bool RebuildSharedTarget(CoreState& core) {
  VkExtent2D extent = WindowPixelExtent();
  if (TakeInjectedZeroExtent(&core.swapchain)) extent = VkExtent2D{0, 0};
  core.targetZeroExtent = extent.width == 0 || extent.height == 0;
  core.rebuildSwapchain = true;
  if (core.targetZeroExtent) return false;
  ShowUnshownFrame(core);  // its buffer or segment is about to go
  const GpuContext& gpu = core.device.gpu;
  vkDeviceWaitIdle(gpu.device);
  DestroyOffscreenTarget(gpu.device, &core.offscreen);
  // Segments first: a direct target that no longer imports is copied from the offscreen images.
  if (!ResizeSharedImageTarget(gpu, extent, &core.shared) ||
      !CreateOffscreenTarget(gpu, extent, &core.offscreen, !core.shared.direct)) {
    LogFailureOnce("shared-image target rebuild", Reason::kVulkanFailed);
    return false;
  }
  core.rebuildSwapchain = false;
  return true;
}

// Rebuilds the swapchain (or the shared-image target) with the device idle. false while no
// frame can be made.
bool RebuildSwapchain(CoreState& core) {
  if (OnSharedImages(core)) return RebuildSharedTarget(core);
  vkDeviceWaitIdle(core.device.gpu.device);
  const Status status =
      BuildSwapchain(core.device.gpu, core.device.surface, kDefaultTargetExtent, &core.swapchain);
  if (status.Ok() && !core.swapchain.zeroExtent) {
    core.rebuildSwapchain = false;
    return true;
  }
  if (!status.Ok()) LogFailureOnce("swapchain rebuild", Reason::kVulkanFailed);
  core.rebuildSwapchain = true;
  return false;
}

void BeginRendering(CoreState& core, VkCommandBuffer commands, VkExtent2D extent) {
  const VkPipelineStageFlags2 depthStages =
      VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
  // The previous contents are never needed: loadOp CLEAR replaces them.
  ImageBarrier(commands, CurrentColorImage(core), VK_IMAGE_ASPECT_COLOR_BIT,
               VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_NONE,
               VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT);
  // One depth buffer serves both frames in flight: wait for the other frame's depth tests.
  ImageBarrier(commands, CurrentDepth(core).image, VK_IMAGE_ASPECT_DEPTH_BIT,
               VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, depthStages,
               VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, depthStages,
               VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                   VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);

  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = CurrentColorView(core);
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.clearValue.color = core.clearColor;
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depth.imageView = CurrentDepth(core).view;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depth.clearValue.depthStencil = {1.0f, 0};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea.extent = extent;
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  rendering.pDepthAttachment = &depth;
  vkCmdBeginRendering(commands, &rendering);
}

// Ends rendering and moves the image to where presenting (and an asked-for capture) needs it.
bool FinishRecording(CoreState& core, bool capture) {
  VkCommandBuffer commands = core.recording.commandBuffer;
  vkCmdEndRendering(commands);
  VkImage image = CurrentColorImage(core);
  const bool shared = OnSharedImages(core);
  const bool intoSegments = IntoSegments(core);
  bool copied = false;
  if (intoSegments) {
    // The server reads the segment once the fence has signalled; a capture copies from it.
    ImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                 VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_HOST_BIT,
                 VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_HOST_READ_BIT);
  } else if (capture || shared) {
    ImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                 VK_ACCESS_2_TRANSFER_READ_BIT);
  }
  if (capture) {
    copied = RecordCaptureCopy(
        commands, image, core.recording.extent, core.capture,
        intoSegments ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    if (!copied) LogFailureOnce("frame capture", Reason::kCaptureFailed);
  }
  if (shared && !intoSegments) RecordSharedImageCopy(commands, image, core.slot, core.shared);
  if (OnSwapchain(core)) {
    if (capture) {
      ImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_NONE,
                   VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, VK_ACCESS_2_NONE);
    } else {
      ImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                   VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                   VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT,
                   VK_ACCESS_2_NONE);
    }
  }
  if (!GAME_VK_CHECK_PER_FRAME(vkEndCommandBuffer(commands))) return false;
  return copied || !capture;
}

bool Submit(CoreState& core) {
  const FrameSlot& slot = core.slots[core.slot];
  VkCommandBufferSubmitInfo commandInfo{};
  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  commandInfo.commandBuffer = slot.commands;
  VkSemaphoreSubmitInfo acquired{};
  acquired.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  acquired.semaphore = slot.imageAcquired;
  acquired.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSemaphoreSubmitInfo finished{};
  finished.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  finished.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commandInfo;
  if (OnSwapchain(core)) {
    finished.semaphore = core.swapchain.renderFinished[core.imageIndex];
    submit.waitSemaphoreInfoCount = 1;
    submit.pWaitSemaphoreInfos = &acquired;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &finished;
  }
  return GAME_VK_CHECK_PER_FRAME(vkQueueSubmit2(core.device.gpu.queue, 1, &submit, slot.inFlight));
}

void QueuePresent(CoreState& core) {
  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &core.swapchain.renderFinished[core.imageIndex];
  present.swapchainCount = 1;
  present.pSwapchains = &core.swapchain.handle;
  present.pImageIndices = &core.imageIndex;
  VkResult result = vkQueuePresentKHR(core.device.gpu.queue, &present);
  // Under Xvfb a changed window size shows only as suboptimal, never as out-of-date.
  if (result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
    core.rebuildSwapchain = true;
  } else if (result != VK_SUCCESS) {
    LogFailureOnce("vkQueuePresentKHR", Reason::kVulkanFailed);
  }
}

// The surface has no size (minimised): wait, handling messages, until it has one again or the
// window is closed. Never a frame in between.
void WaitForSurfaceSize(CoreState& core) {
  while ((OnSwapchain(core) ? core.swapchain.zeroExtent : core.targetZeroExtent) &&
         !WindowCloseRequested()) {
    WaitForWindowMessages(kZeroExtentWaitMs);
    RebuildSwapchain(core);
  }
}

}  // namespace

void ShowUnshownFrame(CoreState& core) {
  if (core.unshownSlot < 0) return;
  if (DisplayLost()) {
    core.unshownSlot = -1;  // nowhere to show it
    return;
  }
  const auto slot = static_cast<std::uint32_t>(core.unshownSlot);
  core.unshownSlot = -1;
  ShowSlot(core, slot);
}

VkExtent2D CurrentTargetExtent(const CoreState& core) {
  if (OnSwapchain(core)) return core.swapchain.extent;
  return core.offscreen.extent;
}

bool CreateFrameSlots(CoreState& core) {
  VkDevice device = core.device.gpu.device;
  VkCommandBufferAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocation.commandPool = core.device.commandPool;
  allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocation.commandBufferCount = 1;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkSemaphoreCreateInfo semaphoreInfo{};
  semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  for (FrameSlot& slot : core.slots) {
    if (!GAME_VK_CHECK(vkAllocateCommandBuffers(device, &allocation, &slot.commands))) {
      slot.commands = VK_NULL_HANDLE;
      return false;
    }
    if (!GAME_VK_CHECK(vkCreateFence(device, &fenceInfo, nullptr, &slot.inFlight))) {
      slot.inFlight = VK_NULL_HANDLE;
      return false;
    }
    if (!GAME_VK_CHECK(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &slot.imageAcquired))) {
      slot.imageAcquired = VK_NULL_HANDLE;
      return false;
    }
  }
  core.slot = 0;
  core.frameBegun = false;
  return true;
}

void DestroyFrameSlots(CoreState& core) {
  VkDevice device = core.device.gpu.device;
  if (device == VK_NULL_HANDLE) return;
  for (std::uint32_t i = kFramesInFlight; i-- > 0;) {
    FrameSlot& slot = core.slots[i];
    if (slot.imageAcquired != VK_NULL_HANDLE)
      vkDestroySemaphore(device, slot.imageAcquired, nullptr);
    if (slot.inFlight != VK_NULL_HANDLE) vkDestroyFence(device, slot.inFlight, nullptr);
    if (slot.commands != VK_NULL_HANDLE) {
      vkFreeCommandBuffers(device, core.device.commandPool, 1, &slot.commands);
    }
    slot = FrameSlot{};
  }
}

const FrameRecording* BeginFrame(CoreState& core) {
  if (core.frameBegun) return &core.recording;
  FrameSlot& slot = core.slots[core.slot];
  if (!WaitForSlot(core, slot)) return nullptr;

  // With the display gone the surface is too: a driver may wait forever for an image its server
  // will never release (and no shared image will be shown).
  if (Windowed(core) && DisplayLost()) return nullptr;
  if (OnSharedImages(core)) {
    if (TakeInjectedRebuildRequest(&core.swapchain)) core.rebuildSwapchain = true;
    VkExtent2D window = WindowPixelExtent();
    if (window.width != core.offscreen.extent.width ||
        window.height != core.offscreen.extent.height) {
      core.rebuildSwapchain = true;
    }
    if (core.rebuildSwapchain && !RebuildSharedTarget(core)) return nullptr;
    core.imageIndex = core.slot;
  } else if (OnSwapchain(core)) {
    if (TakeInjectedRebuildRequest(&core.swapchain)) core.rebuildSwapchain = true;
    if (core.rebuildSwapchain && !RebuildSwapchain(core)) return nullptr;
    VkResult result =
        vkAcquireNextImageKHR(core.device.gpu.device, core.swapchain.handle, UINT64_MAX,
                              slot.imageAcquired, VK_NULL_HANDLE, &core.imageIndex);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
      // The semaphore was not signalled and the fence stays signalled: this frame is skipped.
      RebuildSwapchain(core);
      return nullptr;
    }
    if (result == VK_SUBOPTIMAL_KHR) {
      core.rebuildSwapchain = true;  // after this frame's present
    } else if (result != VK_SUCCESS) {
      LogFailureOnce("vkAcquireNextImageKHR", Reason::kVulkanFailed);
      return nullptr;
    }
  } else {
    if (core.requestedExtent.width != 0) FollowRequestedExtent(core);
    core.imageIndex = core.slot;
  }

  // Only reset right before recording work that will signal it, so a skipped frame cannot leave
  // the slot waiting forever on an unsignalled fence.
  if (!GAME_VK_CHECK_PER_FRAME(vkResetFences(core.device.gpu.device, 1, &slot.inFlight)))
    return nullptr;
  OnFrameBegin(core.slot);
  if (!GAME_VK_CHECK_PER_FRAME(vkResetCommandBuffer(slot.commands, 0))) return nullptr;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!GAME_VK_CHECK_PER_FRAME(vkBeginCommandBuffer(slot.commands, &begin))) return nullptr;

  core.recording.commandBuffer = slot.commands;
  core.recording.slot = core.slot;
  core.recording.extent = CurrentTargetExtent(core);
  BeginRendering(core, slot.commands, core.recording.extent);
  core.frameBegun = true;
  return &core.recording;
}

void ClearInFrame(CoreState& core) {
  VkClearAttachment attachments[2]{};
  attachments[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  attachments[0].colorAttachment = 0;
  attachments[0].clearValue.color = core.clearColor;
  attachments[1].aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
  attachments[1].clearValue.depthStencil = {1.0f, 0};
  VkClearRect rect{};
  rect.rect.extent = core.recording.extent;
  rect.layerCount = 1;
  vkCmdClearAttachments(core.recording.commandBuffer, 2, attachments, 1, &rect);
}

int PresentFrame(CoreState& core) {
  const bool windowed = Windowed(core);
  if (windowed) {
    // No frame is shown while the window is in the background: hold here until it is active.
    HandleWindowMessages();
    if (!WindowActive()) ShowUnshownFrame(core);
    HoldWhileInactive();
  }
  if (!core.frameBegun && BeginFrame(core) == nullptr) {
    if (windowed) WaitForSurfaceSize(core);
    return 0;
  }
  const std::uint64_t frameNumber = core.presentedFrames + 1;
  const bool capture = WantsCapture(core.diagnostics, frameNumber);
  bool captured = FinishRecording(core, capture);
  core.frameBegun = false;
  // The submission writes the slot's segment: not before the server has finished its last put.
  if (IntoSegments(core) && !DisplayLost()) WaitUntilSegmentFree(core.shared, core.slot);
  if (!Submit(core)) {
    // The slot's fence was reset and will not signal; rebuild it signalled so the next wait on
    // this slot does not hang.
    vkDeviceWaitIdle(core.device.gpu.device);
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    vkDestroyFence(core.device.gpu.device, core.slots[core.slot].inFlight, nullptr);
    if (!GAME_VK_CHECK(vkCreateFence(core.device.gpu.device, &fenceInfo, nullptr,
                                     &core.slots[core.slot].inFlight))) {
      core.slots[core.slot].inFlight = VK_NULL_HANDLE;
    }
    return -1;
  }
  // A frame begun before the display went away is still submitted, so the slot's fence
  // signals, but not presented.
  if (OnSwapchain(core) && !DisplayLost()) QueuePresent(core);
  if (OnSharedImages(core) && !DisplayLost()) {
    // Unpaced, a frame is shown once the next one has been submitted, so the device renders that
    // one while this thread copies and puts: one frame later, never idle in between. The first
    // frame, and every frame of a paced run (which waits anyway), is shown at once.
    ShowUnshownFrame(core);
    if (core.paced || core.presentedFrames == 0) {
      ShowSlot(core, core.slot);
    } else {
      core.unshownSlot = static_cast<std::int32_t>(core.slot);
    }
  }
  core.presentedFrames = frameNumber;
  if (capture && captured && WaitForSlot(core, core.slots[core.slot])) {
    WriteCapturePng(core.device.gpu, core.capture, core.recording.extent,
                    core.device.gpu.colorFormat, core.diagnostics.captureDir, frameNumber);
  }
  if (!core.heapTrimmed &&
      (frameNumber >= kTrimAfterFrame ||
       vkGetFenceStatus(core.device.gpu.device, core.slots[core.slot].inFlight) == VK_SUCCESS)) {
    // A CPU driver compiles a pipeline's shader variants at the first draw that uses them and
    // frees its compiler's working memory after, which stays resident (about 0.8 MB on lavapipe
    // for the demo's pair): handed back once the first frame has completed (the shared-image
    // path waits for it; elsewhere the begin of the frame that reuses its slot does).
    malloc_trim(0);
    core.heapTrimmed = true;
  }
  core.slot = (core.slot + 1) % kFramesInFlight;
  if (core.paced) core.pacer.WaitForNextFrame();
  return 0;
}

}  // namespace game::detail
