// The frame cycle: two frames in flight, each slot with its fence, command buffer and acquire
// semaphore. Order: wait fence, acquire, reset fence, record, submit, present.
#include <cstdint>
#include <utility>

#include "core_state.h"
#include "heap.h"
#include "refusal.h"
#include "rendering.h"
#include "vulkan_check.h"
#include "window_sdl.h"

namespace game::detail {
namespace {

constexpr int kZeroExtentWaitMs = 100;
// The first frame whose begin has waited on the first frame's slot.
constexpr std::uint64_t kTrimAfterFrame = kFramesInFlight + 1;

// A capture buffer smaller than the target is made again at the target's size. Without it the
// frames go on; their captures are refused (once, "frame capture").
Status GrowCaptureBuffer(CoreState& core) {
  const VkExtent2D extent = core.target->Extent();
  const CaptureBuffer& capture = core.capture;
  if (core.diagnostics.captureDir[0] == '\0' ||
      (extent.width <= capture.extent.width && extent.height <= capture.extent.height)) {
    return Success();
  }
  VkExtent2D grown = capture.extent;
  if (extent.width > grown.width) grown.width = extent.width;
  if (extent.height > grown.height) grown.height = extent.height;
  const GpuContext& gpu = core.device.gpu;
  vkDeviceWaitIdle(gpu.device);
  DestroyCaptureBuffer(gpu.device, &core.capture);
  return CreateCaptureBuffer(gpu, grown, &core.capture);
}

// Tells the drawing layer the target's size, extent, when it has one other than the size it was
// last told of (SceneHooks::OnTargetResized).
void AnnounceTargetSize(CoreState& core, VkExtent2D extent) {
  const VkExtent2D told = core.announcedExtent;
  if ((extent.width == told.width && extent.height == told.height) || extent.width == 0 ||
      extent.height == 0 || !core.sceneStarted) {
    return;
  }
  core.announcedExtent = extent;
  core.scene->OnTargetResized(extent.width, extent.height);
}

// Rebuilds the target at the size it should have now (the device idle), and the capture buffer
// with it.
Status RebuildTargetNow(CoreState& core, FrameWarnings& warnings) {
  PresentTarget& target = *core.target;
  const VkExtent2D wanted = target.WantedExtent();
  // What it shows is about to go.
  if (wanted.width != 0 && wanted.height != 0) warnings.Add(target.ShowPending());
  GAME_RETURN_IF_FAILED(target.Rebuild(wanted));
  if (!target.ZeroSized()) {
    Status grown = GrowCaptureBuffer(core);
    if (!grown.Ok()) {
      core.captureBufferFailure = std::move(grown);
      warnings.captureBuffer = true;
    }
  }
  AnnounceTargetSize(core, target.Extent());
  return Success();
}

// The frame path's rebuild. false while no frame can be made.
bool RebuildTarget(CoreState& core, FrameWarnings& warnings) {
  const Status status = RebuildTargetNow(core, warnings);
  warnings.AddUnder(core.target->RebuildSubject(), status);
  return status.Ok() && !core.target->ZeroSized();
}

Status EndCommands(VkCommandBuffer commands) {
  GAME_VK_RETURN_IF_FAILED(vkEndCommandBuffer(commands));
  return Success();
}

// Ends rendering, records an asked-for capture's copy and the target's last commands.
bool FinishRecording(CoreState& core, bool capture, FrameWarnings& warnings) {
  VkCommandBuffer commands = core.recording.commandBuffer;
  vkCmdEndRendering(commands);
  PresentTarget& target = *core.target;
  const VkImageLayout captureLayout = target.EndRendering(commands, capture);
  bool copied = false;
  if (capture) {
    copied = RecordCaptureCopy(commands, target.Color().image, core.recording.extent, core.capture,
                               captureLayout);
    if (!copied) warnings.Add(StepFailure("frame capture", Reason::kCaptureFailed));
  }
  target.FinishCommands(commands, capture);
  const Status ended = EndCommands(commands);
  if (!ended.Ok()) {
    warnings.Add(ended);
    return false;
  }
  return copied || !capture;
}

Status Submit(CoreState& core) {
  const FrameSlot& slot = core.slots[core.slot];
  const SubmitSync sync = core.target->PrepareSubmit(slot.imageAcquired);
  VkCommandBufferSubmitInfo commandInfo{};
  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  commandInfo.commandBuffer = slot.commands;
  VkSemaphoreSubmitInfo wait{};
  wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  wait.semaphore = sync.wait;
  wait.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSemaphoreSubmitInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  signal.semaphore = sync.signal;
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commandInfo;
  if (sync.wait != VK_NULL_HANDLE) {
    submit.waitSemaphoreInfoCount = 1;
    submit.pWaitSemaphoreInfos = &wait;
  }
  if (sync.signal != VK_NULL_HANDLE) {
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
  }
  GAME_VK_RETURN_IF_FAILED(vkQueueSubmit2(core.device.gpu.queue, 1, &submit, slot.inFlight));
  return Success();
}

// Rebuilds the slot's fence signalled (after a failed submission left it reset), so the next
// wait on this slot does not hang.
Status RemakeSlotFence(CoreState& core) {
  VkFence& fence = core.slots[core.slot].inFlight;
  vkDestroyFence(core.device.gpu.device, fence, nullptr);
  fence = VK_NULL_HANDLE;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  GAME_VK_CREATE_OR_RETURN(vkCreateFence(core.device.gpu.device, &fenceInfo, nullptr, &fence),
                           fence);
  return Success();
}

// Resets the slot's fence and command buffer and begins recording into it.
Status StartSlotCommands(CoreState& core, const FrameSlot& slot) {
  // Only reset right before recording work that will signal it, so a skipped frame cannot leave
  // the slot waiting forever on an unsignalled fence.
  GAME_VK_RETURN_IF_FAILED(vkResetFences(core.device.gpu.device, 1, &slot.inFlight));
  core.scene->OnFrameBegin(core.slot);
  GAME_VK_RETURN_IF_FAILED(vkResetCommandBuffer(slot.commands, 0));
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  GAME_VK_RETURN_IF_FAILED(vkBeginCommandBuffer(slot.commands, &begin));
  return Success();
}

// The target has no size (a minimised window): wait, handling messages, until it has one again
// or the window is closed. Never a frame in between.
void WaitForTargetSize(CoreState& core, FrameWarnings& warnings) {
  while (core.target->ZeroSized() && !WindowCloseRequested()) {
    WaitForWindowMessages(kZeroExtentWaitMs);
    RebuildTarget(core, warnings);
  }
}

}  // namespace

Status ShowUnshownFrame(CoreState& core) {
  return core.target != nullptr ? core.target->ShowPending() : Success();
}

Status FollowTargetSize(CoreState& core, FrameWarnings& warnings) {
  if (!core.target->NeedsRebuild()) return Success();
  return RebuildTargetNow(core, warnings);
}

VkExtent2D CurrentTargetExtent(const CoreState& core) {
  return core.target != nullptr ? core.target->Extent() : VkExtent2D{0, 0};
}

Status CreateFrameSlots(CoreState& core) {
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
  // A failed creation leaves its handle null, which DestroyFrameSlots skips.
  for (FrameSlot& slot : core.slots) {
    GAME_VK_CREATE_OR_RETURN(vkAllocateCommandBuffers(device, &allocation, &slot.commands),
                             slot.commands);
    GAME_VK_CREATE_OR_RETURN(vkCreateFence(device, &fenceInfo, nullptr, &slot.inFlight),
                             slot.inFlight);
    GAME_VK_CREATE_OR_RETURN(
        vkCreateSemaphore(device, &semaphoreInfo, nullptr, &slot.imageAcquired),
        slot.imageAcquired);
  }
  core.slot = 0;
  core.frameBegun = false;
  return Success();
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

const FrameRecording* BeginFrame(CoreState& core, FrameWarnings& warnings) {
  if (core.frameBegun) return &core.recording;
  FrameSlot& slot = core.slots[core.slot];
  const Status waited = WaitForSlot(core.device.gpu.device, slot);
  if (!waited.Ok()) {
    warnings.Add(waited);
    return nullptr;
  }

  PresentTarget& target = *core.target;
  // With the display gone the surface is too: a driver may wait forever for an image its server
  // will never release (and no shared image will be shown).
  if (target.Windowed() && DisplayLost()) return nullptr;
  if (target.NeedsRebuild() && !RebuildTarget(core, warnings)) return nullptr;
  Status acquireFailure;
  if (!target.Acquire(core.slot, slot.imageAcquired, acquireFailure)) {
    warnings.Add(acquireFailure);
    return nullptr;
  }

  const Status started = StartSlotCommands(core, slot);
  if (!started.Ok()) {
    warnings.Add(started);
    return nullptr;
  }

  core.recording.commandBuffer = slot.commands;
  core.recording.slot = core.slot;
  core.recording.extent = CurrentTargetExtent(core);
  // A target may have rebuilt itself (an out-of-date swapchain): told before the frame records.
  AnnounceTargetSize(core, core.recording.extent);
  const TargetImage color = core.target->Color();
  BeginClearedRendering(slot.commands, color.image, color.view, core.target->Depth(),
                        core.recording.extent, core.clearColor);
  core.frameBegun = true;
  return &core.recording;
}

void WriteWarningLines(const CoreState& core, const FrameWarnings& warnings) {
  for (int i = 0; i < warnings.stepCount; ++i) {
    const FrameWarnings::Step& step = warnings.steps[i];
    LogFailureOnce(step.name, step.reason, step.call, step.result);
  }
  if (warnings.captureBuffer) Warn("frame capture buffer", core.captureBufferFailure);
  if (warnings.captureWrite) {
    char path[1200];
    CapturePath(core.diagnostics.captureDir, core.captureWriteFrame, path, sizeof path);
    Warn(path, core.captureWriteFailure);
  }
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

namespace {

// Once the frame's submission has completed: its capture written (a failure: in warnings).
void WriteCapture(CoreState& core, std::uint64_t frameNumber, FrameWarnings& warnings) {
  const Status waited = WaitForSlot(core.device.gpu.device, core.slots[core.slot]);
  if (!waited.Ok()) {
    warnings.Add(waited);
    return;
  }
  Status written =
      WriteCapturePng(core.device.gpu, core.capture, core.recording.extent,
                      core.device.gpu.colorFormat, core.diagnostics.captureDir, frameNumber);
  // The frame is shown either way: its capture's own line, named by the file.
  if (!written.Ok()) {
    core.captureWriteFailure = std::move(written);
    core.captureWriteFrame = frameNumber;
    warnings.captureWrite = true;
  }
}

}  // namespace

Status PresentFrame(CoreState& core, FrameWarnings& warnings) {
  PresentTarget& target = *core.target;
  const bool windowed = target.Windowed();
  if (windowed) {
    // No frame is shown while the window is in the background: hold here until it is active.
    HandleWindowMessages();
    if (!WindowActive()) warnings.Add(ShowUnshownFrame(core));
    HoldWhileInactive();
  }
  if (!core.frameBegun && BeginFrame(core, warnings) == nullptr) {
    if (windowed) WaitForTargetSize(core, warnings);
    return Success();
  }
  const std::uint64_t frameNumber = core.presentedFrames + 1;
  const bool capture = WantsCapture(core.diagnostics, frameNumber);
  bool captured = FinishRecording(core, capture, warnings);
  core.frameBegun = false;
  const Status submitted = Submit(core);
  if (!submitted.Ok()) {
    // The slot's fence was reset and will not signal; rebuilt signalled. Its own failure (the
    // slot cannot be waited on again) is the one returned then.
    vkDeviceWaitIdle(core.device.gpu.device);
    const Status remade = RemakeSlotFence(core);
    return remade.Ok() ? submitted : remade;
  }
  // A frame begun before the display went away is still submitted, so the slot's fence
  // signals, but not presented. The first frame, and every frame of a paced run (which waits
  // anyway), is shown at once.
  if (!DisplayLost()) warnings.Add(target.Present(core.paced || core.presentedFrames == 0));
  core.presentedFrames = frameNumber;
  if (capture && captured) WriteCapture(core, frameNumber, warnings);
  if (!core.heapTrimmed &&
      (frameNumber >= kTrimAfterFrame ||
       vkGetFenceStatus(core.device.gpu.device, core.slots[core.slot].inFlight) == VK_SUCCESS)) {
    // A CPU driver compiles a pipeline's shader variants at the first draw that uses them and
    // frees its compiler's working memory after, which stays resident: handed back once the
    // first frame has completed (the shared-image path waits for it; elsewhere the begin of the
    // frame that reuses its slot does).
    ReturnFreeHeapPages();
    core.heapTrimmed = true;
  }
  core.slot = (core.slot + 1) % kFramesInFlight;
  if (core.paced) core.pacer.WaitForNextFrame();
  return Success();
}

}  // namespace game::detail
