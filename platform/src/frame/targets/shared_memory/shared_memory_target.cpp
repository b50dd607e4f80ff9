#include "shared_memory_target.h"

#include <string>
#include <utility>

#include "barriers.h"
#include "copied_images.h"
#include "log.h"
#include "offscreen_target.h"
#include "segment_images.h"
#include "window_sdl.h"
#include "x11_shared_images.h"

namespace game::detail {
namespace {

constexpr VkDeviceSize kBytesPerPixel = 4;
static_assert(kFramesInFlight <= kMaxSharedImages, "one shared image per frame slot");
static_assert(kFramesInFlight <= kMaxSegmentImages, "one segment image per frame slot");

class SharedMemoryTarget final : public PresentTarget {
 public:
  SharedMemoryTarget(const GpuContext& gpu, const FrameSlot* slots, VkPresentModeKHR presentMode)
      : gpu_(gpu), slots_(slots), presentMode_(presentMode) {}
  ~SharedMemoryTarget() override {
    // The imported memory goes before the segments it lives in.
    DestroySegmentImages(gpu_.device, &segments_);
    DestroyCopiedImages(gpu_.device, &copied_);
    x11_.reset();
    DestroyOffscreenImages(gpu_.device, &offscreen_);
  }
  SharedMemoryTarget(const SharedMemoryTarget&) = delete;
  SharedMemoryTarget& operator=(const SharedMemoryTarget&) = delete;

  // Opens the X side and makes everything at extent.
  Status Start(void* sdlDisplay, unsigned long window, VkExtent2D extent, const char* notDirect) {
    GAME_RETURN_IF_FAILED(OpenSharedImages(sdlDisplay, window, &x11_));
    choice_.direct = notDirect == nullptr;
    choice_.copiedBecause = notDirect != nullptr ? notDirect : "";
    Status status = MakeImages(extent);
    if (!status.Ok()) {
      return Failure(status.reason, "its images or buffers could not be made: " + status.detail);
    }
    // Rendered straight into the segments, the frame needs only the depth buffer of its own.
    status = CreateOffscreenImages(gpu_, extent, &offscreen_, !choice_.direct);
    if (!status.Ok()) {
      return Failure(status.reason, "its offscreen target could not be made: " + status.detail);
    }
    return Success();
  }
  const SharedMemoryChoice& Choice() const { return choice_; }

  bool Windowed() const override { return true; }
  const char* FormatLabel() const override { return "shared-image"; }
  VkPresentModeKHR PresentMode() const override { return presentMode_; }
  VkExtent2D Extent() const override { return offscreen_.extent; }

  // The window's size decides; a resized window is followed at the next frame.
  void RequestExtent(VkExtent2D /*extent*/) override { rebuild_ = true; }
  VkExtent2D WantedExtent() override { return WindowPixelExtent(); }
  bool NeedsRebuild() override {
    const VkExtent2D window = WindowPixelExtent();
    if (window.width != offscreen_.extent.width || window.height != offscreen_.extent.height) {
      rebuild_ = true;
    }
    return rebuild_;
  }
  // Images, buffers and depth are remade at the new size with the device idle.
  Status Rebuild(VkExtent2D extent) override {
    zeroSized_ = extent.width == 0 || extent.height == 0;
    rebuild_ = true;
    if (zeroSized_) return Success();
    vkDeviceWaitIdle(gpu_.device);
    DestroyOffscreenImages(gpu_.device, &offscreen_);
    // Segments first: a direct target that no longer imports is copied from the offscreen images.
    const bool wasDirect = choice_.direct;
    const Status made = MakeImages(extent);
    if (wasDirect && !choice_.direct) {
      LogLine("shared-memory images: copied from now on (%s)", choice_.copiedBecause.c_str());
    }
    GAME_RETURN_IF_FAILED(made);
    GAME_RETURN_IF_FAILED(CreateOffscreenImages(gpu_, extent, &offscreen_, !choice_.direct));
    rebuild_ = false;
    return Success();
  }
  bool ZeroSized() const override { return zeroSized_; }
  const char* RebuildSubject() const override { return "shared-image target rebuild"; }

  bool Acquire(std::uint32_t slot, VkSemaphore /*acquired*/, Status& /*failure*/) override {
    slot_ = slot;
    return true;
  }
  TargetImage Color() const override {
    const GpuImage& image = choice_.direct ? segments_.images[slot_] : offscreen_.color[slot_];
    return TargetImage{image.image, image.view};
  }
  const DepthBuffer& Depth() const override { return offscreen_.depth; }
  VkImageLayout EndRendering(VkCommandBuffer commands, bool /*capture*/) override {
    if (!choice_.direct) {
      ColorToCopySource(commands, offscreen_.color[slot_].image);
      return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    }
    // The server reads the segment once the fence has signalled; a capture copies from it.
    ImageBarrier(commands, segments_.images[slot_].image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                 VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_HOST_BIT,
                 VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_HOST_READ_BIT);
    return VK_IMAGE_LAYOUT_GENERAL;
  }
  void FinishCommands(VkCommandBuffer commands, bool /*capture*/) override {
    if (!choice_.direct) RecordCopiedImage(commands, offscreen_.color[slot_].image, slot_, copied_);
  }
  SubmitSync PrepareSubmit(VkSemaphore /*acquired*/) override {
    // The submission writes the slot's segment: not before the server has finished its last put.
    if (choice_.direct && !DisplayLost()) SharedImagePixels(*x11_, slot_);
    return SubmitSync{};
  }
  Status Present(bool showAtOnce) override {
    // Unpaced, a frame is shown once the next one has been submitted, so the device renders that
    // one while this thread copies and puts: one frame later, never idle in between.
    Status pending = ShowPending();
    if (!showAtOnce) {
      unshownSlot_ = static_cast<std::int32_t>(slot_);
      return pending;
    }
    const Status shown = ShowSlot(slot_);
    return pending.Ok() ? shown : pending;
  }
  Status ShowPending() override {
    if (unshownSlot_ < 0) return Success();
    const auto slot = static_cast<std::uint32_t>(unshownSlot_);
    unshownSlot_ = -1;
    if (DisplayLost()) return Success();  // nowhere to show it
    return ShowSlot(slot);
  }

 private:
  // Direct where it is and it still imports; copied otherwise.
  Status MakeImages(VkExtent2D extent) {
    // The imported memory goes before the segments it lives in.
    DestroySegmentImages(gpu_.device, &segments_);
    DestroyCopiedImages(gpu_.device, &copied_);
    if (choice_.direct) {
      Status segments = MakeSegments(extent);
      if (segments.Ok()) return segments;
      DestroySegmentImages(gpu_.device, &segments_);
      choice_.direct = false;
      choice_.copiedBecause = std::move(segments.detail);
    }
    GAME_RETURN_IF_FAILED(
        MakeSharedImages(*x11_, PackedImageLayout(extent.width, extent.height), kFramesInFlight));
    return CreateCopiedImages(gpu_, extent, &copied_);
  }

  // The segments laid out as the device's linear images need them, each imported as its image's
  // memory. A failure says why the device does not take them.
  Status MakeSegments(VkExtent2D extent) {
    GAME_RETURN_IF_FAILED(CreateSegmentImages(gpu_, extent, kFramesInFlight, &segments_));
    SharedImageLayout layout;
    layout.width = extent.width;
    layout.height = extent.height;
    layout.rowPixels = static_cast<std::uint32_t>(segments_.rowPitch / kBytesPerPixel);
    layout.bytes = static_cast<std::size_t>(segments_.bytes);
    GAME_RETURN_IF_FAILED(MakeSharedImages(*x11_, layout, kFramesInFlight));
    unsigned char* pixels[kFramesInFlight] = {};
    for (std::uint32_t i = 0; i < kFramesInFlight; ++i) pixels[i] = SharedImagePixels(*x11_, i);
    return BindSegmentImages(gpu_, pixels, &segments_);
  }

  // Shows the frame rendered in slot once its submission has completed: copied, its buffer goes
  // into the slot's segment (after the server has finished with that segment's previous put);
  // then the segment is put. Direct, the segment's memory is coherent and the fence has
  // signalled: nothing to copy.
  Status ShowSlot(std::uint32_t slot) {
    GAME_RETURN_IF_FAILED(WaitForSlot(gpu_.device, slots_[slot]));
    if (!choice_.direct) {
      GAME_RETURN_IF_FAILED(CopyOutSlot(gpu_, copied_, slot, SharedImagePixels(*x11_, slot)));
    }
    if (!PutSharedImage(*x11_, slot)) {
      return StepFailure("shared-image present", Reason::kWindowFailed);
    }
    return Success();
  }

  const GpuContext& gpu_;
  const FrameSlot* slots_;
  VkPresentModeKHR presentMode_;
  SharedImages x11_;
  SharedMemoryChoice choice_;
  SegmentImages segments_;     // direct: one colour image per frame slot, over its segment
  CopiedImages copied_;        // copied: the slots' readback buffers
  OffscreenImages offscreen_;  // the depth buffer and, copied, the colour images
  bool rebuild_ = false;
  bool zeroSized_ = false;         // the window has no size
  std::int32_t unshownSlot_ = -1;  // a slot rendered and not yet shown
  std::uint32_t slot_ = 0;
};

}  // namespace

Status MakeSharedMemoryTarget(const GpuContext& gpu, const FrameSlot* slots, void* sdlDisplay,
                              unsigned long window, VkExtent2D extent, const char* notDirect,
                              VkPresentModeKHR presentMode, std::unique_ptr<PresentTarget>* target,
                              SharedMemoryChoice* choice) {
  auto made = std::make_unique<SharedMemoryTarget>(gpu, slots, presentMode);
  GAME_RETURN_IF_FAILED(made->Start(sdlDisplay, window, extent, notDirect));
  *choice = made->Choice();
  *target = std::move(made);
  return Success();
}

}  // namespace game::detail
