/*
 * Gives the frame cycle a target that needs no window: colour images, one per frame slot, and one
 * depth buffer. RequestExtent only notes a size; NeedsRebuild then reports the difference from the
 * images' size, and Rebuild remakes them. Acquire picks the slot whose image Color and
 * EndRendering use until the next Acquire. Presenting does nothing and no semaphores take part.
 */
#include "offscreen_target.h"

#include "device.h"

namespace game::detail {
namespace {

class OffscreenTarget final : public PresentTarget {
 public:
  // Takes over the handles in images, which the destructor destroys; the caller must not destroy
  // them too. gpu is kept by reference.
  OffscreenTarget(const GpuContext& gpu, const OffscreenImages& images)
      : gpu_(gpu), images_(images), wanted_(images.extent) {}
  ~OffscreenTarget() override { DestroyOffscreenImages(gpu_.device, &images_); }
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  bool Windowed() const override { return false; }
  const char* FormatLabel() const override { return "colour"; }
  // Only a fixed answer to the interface: nothing is ever queued for display.
  VkPresentModeKHR PresentMode() const override { return VK_PRESENT_MODE_FIFO_KHR; }
  VkExtent2D Extent() const override { return images_.extent; }

  void RequestExtent(VkExtent2D extent) override {
    if (extent.width != 0 && extent.height != 0) wanted_ = extent;
  }
  VkExtent2D WantedExtent() override { return wanted_; }
  bool NeedsRebuild() override {
    return wanted_.width != images_.extent.width || wanted_.height != images_.extent.height;
  }
  Status Rebuild(VkExtent2D extent) override {
    if (extent.width == 0 || extent.height == 0) return Success();  // never asked for
    const VkExtent2D old = images_.extent;
    // Frames still in flight may be using the images, so the device must be idle before they are
    // destroyed.
    vkDeviceWaitIdle(gpu_.device);
    DestroyOffscreenImages(gpu_.device, &images_);
    Status status = CreateOffscreenImages(gpu_, extent, &images_);
    if (!status.Ok()) {
      // The asked size is dropped: the target goes back to the size it had.
      wanted_ = old;
      // If the old size cannot be made either, images_ is left at 0 x 0. With 640 x 480 before and
      // 8000 x 8000 asked, wanted_ goes back to 8000 x 8000, so NeedsRebuild stays true and the
      // rebuild can be tried again; until then Acquire returns false.
      if (old.width != 0 && !CreateOffscreenImages(gpu_, old, &images_).Ok()) wanted_ = extent;
    }
    return status;
  }
  bool ZeroSized() const override { return images_.extent.width == 0; }
  const char* RebuildSubject() const override { return "offscreen target rebuild"; }

  bool Acquire(std::uint32_t slot, VkSemaphore /*acquired*/, Status& /*failure*/) override {
    slot_ = slot;
    // false while there are no images means a skipped frame, not a failure, so failure is left as
    // it was.
    return !ZeroSized();
  }
  TargetImage Color() const override {
    return TargetImage{images_.color[slot_].image, images_.color[slot_].view};
  }
  const DepthBuffer& Depth() const override { return images_.depth; }
  VkImageLayout EndRendering(VkCommandBuffer commands, bool capture) override {
    // Nothing but a capture reads the image after rendering, so without one the transition is left
    // out and the returned layout has no reader.
    if (capture) ColorToCopySource(commands, images_.color[slot_].image);
    return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  }
  void FinishCommands(VkCommandBuffer /*commands*/, bool /*capture*/) override {}
  // Acquire signals no semaphore, so a submission waiting on one would never start; the empty
  // SubmitSync means no wait and no signal.
  SubmitSync PrepareSubmit(VkSemaphore /*acquired*/) override { return SubmitSync{}; }
  Status Present(bool /*showAtOnce*/) override { return Success(); }
  Status ShowPending() override { return Success(); }

 private:
  const GpuContext& gpu_;
  OffscreenImages images_;
  VkExtent2D wanted_{};
  std::uint32_t slot_ = 0;
};

}  // namespace

VkFormat ChooseOffscreenColorFormat(VkPhysicalDevice physicalDevice) {
  // Both are sRGB formats of 4 bytes a pixel, with B, G, R, A order preferred. The format must
  // allow drawing and copying out, the two uses the images are created with.
  const VkFormat candidates[] = {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB};
  return FirstSupportedFormat(
      physicalDevice, candidates, 2,
      VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT);
}

Status CreateOffscreenImages(const GpuContext& gpu, VkExtent2D extent, OffscreenImages* images,
                             bool withColor) {
  *images = OffscreenImages{};
  images->extent = extent;
  Status status;
  // The status in the loop condition stops at the first image that fails; withColor false skips
  // the loop and goes straight to the depth buffer.
  for (std::uint32_t i = 0; withColor && status.Ok() && i < kFramesInFlight; ++i) {
    status =
        CreateDeviceImage(gpu, extent, gpu.colorFormat,
                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                          VK_IMAGE_ASPECT_COLOR_BIT, &images->color[i]);
  }
  if (status.Ok()) status = CreateDepthBuffer(gpu, extent, &images->depth);
  // The reset at the top left the entries not yet made empty, so a partly filled struct can be
  // destroyed as a whole.
  if (!status.Ok()) DestroyOffscreenImages(gpu.device, images);
  return status;
}

void DestroyOffscreenImages(VkDevice device, OffscreenImages* images) {
  DestroyDepthBuffer(device, &images->depth);
  DestroyImages(device, images->color, kFramesInFlight);
  *images = OffscreenImages{};
}

Status MakeOffscreenTarget(const GpuContext& gpu, VkExtent2D extent,
                           std::unique_ptr<PresentTarget>* target) {
  OffscreenImages images;
  // A failure returns here with *target untouched.
  GAME_RETURN_IF_FAILED(CreateOffscreenImages(gpu, extent, &images));
  *target = std::make_unique<OffscreenTarget>(gpu, images);
  return Success();
}

}  // namespace game::detail
