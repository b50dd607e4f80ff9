/*
 * Shows frames in a window through a Vulkan swapchain. It picks an sRGB surface format and a
 * present mode, builds the swapchain with its views, semaphores and depth buffer, and wraps the
 * result in a PresentTarget. A frame acquires an image index, renders into that image, moves it to
 * the present layout, submits and presents, and each of these steps reads the index that the
 * acquire stored. A changed or outdated surface sets a rebuild flag, which stays set until a build
 * of non-zero size succeeds. Building replaces and destroys the previous resources, so the device
 * must be idle by then.
 */
#include "swapchain.h"

#include <cstdio>

#include "barriers.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

// Size of the stack arrays for formats and present modes; a surface that lists more has the rest
// ignored.
constexpr std::uint32_t kMaxListed = 64;

// A current width of UINT32_MAX is Vulkan's sign that the swapchain decides the surface's size.
// Then the window's size is used, held within the surface's limits: a width of 5000 with a maximum
// of 4096 gives 4096. Otherwise the surface's own size is returned as it is, which may be 0 x 0.
VkExtent2D SurfaceExtent(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D windowExtent) {
  if (capabilities.currentExtent.width != UINT32_MAX) return capabilities.currentExtent;
  VkExtent2D extent = windowExtent;
  auto clamp = [](std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return value < low ? low : (value > high ? high : value);
  };
  extent.width =
      clamp(extent.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
  extent.height =
      clamp(extent.height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);
  return extent;
}

// Walks the whole array and skips null handles, so a set that was only partly built is released as
// well. The images belong to the swapchain and are merely forgotten here. The device must have
// finished with the views, semaphores and depth buffer.
void DestroyImageResources(VkDevice device, Swapchain* swapchain) {
  DestroyDepthBuffer(device, &swapchain->depth);
  for (std::uint32_t i = 0; i < kMaxTargetImages; ++i) {
    if (swapchain->views[i] != VK_NULL_HANDLE) {
      vkDestroyImageView(device, swapchain->views[i], nullptr);
    }
    if (swapchain->renderFinished[i] != VK_NULL_HANDLE) {
      vkDestroySemaphore(device, swapchain->renderFinished[i], nullptr);
    }
    swapchain->views[i] = VK_NULL_HANDLE;
    swapchain->renderFinished[i] = VK_NULL_HANDLE;
    swapchain->images[i] = VK_NULL_HANDLE;
  }
  swapchain->imageCount = 0;
}

}  // namespace

// Fails when no preferred format comes with the sRGB colour space, and then leaves *format
// unwritten.
Status ChooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                           VkSurfaceFormatKHR* format) {
  std::uint32_t count = 0;
  VkSurfaceFormatKHR formats[kMaxListed];
  if (vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, nullptr) ==
      VK_SUCCESS) {
    if (count > kMaxListed) count = kMaxListed;
    // Only negative results are errors. VK_INCOMPLETE is positive and means the list was cut to
    // the array, whose entries are still usable.
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, formats) < 0) {
      count = 0;
    }
  }
  const VkFormat preferred[] = {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB,
                                VK_FORMAT_A8B8G8R8_SRGB_PACK32};
  // The preference order is the outer loop, so it wins over the surface's order: a surface listing
  // R8G8B8A8 before B8G8R8A8 still gets B8G8R8A8.
  for (VkFormat wanted : preferred) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (formats[i].format == wanted &&
          formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
        *format = formats[i];
        return Success();
      }
    }
  }
  char detail[64];
  std::snprintf(detail, sizeof detail, "window surface: %u formats offered, none 8-bit sRGB",
                count);
  return Failure(Reason::kNoSurfaceFormat, detail);
}

// *notOffered is written only when the requested mode is missing and FIFO takes its place. That is
// a notice to the caller, not a failure, since the returned mode is usable either way.
VkPresentModeKHR ChoosePresentMode(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                   PresentModeRequest request, Status* notOffered) {
  VkPresentModeKHR wanted = VK_PRESENT_MODE_FIFO_KHR;
  if (request == PresentModeRequest::kMailbox) wanted = VK_PRESENT_MODE_MAILBOX_KHR;
  if (request == PresentModeRequest::kImmediate) wanted = VK_PRESENT_MODE_IMMEDIATE_KHR;
  // FIFO needs no query, because Vulkan requires every presentable surface to support it.
  if (wanted == VK_PRESENT_MODE_FIFO_KHR) return wanted;
  std::uint32_t count = 0;
  VkPresentModeKHR modes[kMaxListed];
  if (vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &count, nullptr) ==
      VK_SUCCESS) {
    if (count > kMaxListed) count = kMaxListed;
    if (vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &count, modes) < 0) {
      count = 0;
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (modes[i] == wanted) return wanted;
  }
  *notOffered = Failure(Reason::kBadArgument, "not offered by the surface; using fifo");
  // Names the mode that was asked for, not the FIFO that replaces it.
  notOffered->step = PresentModeName(wanted);
  return VK_PRESENT_MODE_FIFO_KHR;  // every surface offers FIFO
}

const char* PresentModeName(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR:
      return "fifo";
    case VK_PRESENT_MODE_MAILBOX_KHR:
      return "mailbox";
    case VK_PRESENT_MODE_IMMEDIATE_KHR:
      return "immediate";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
      return "fifo relaxed";
    default:
      return "other";
  }
}

// The size a build should use now. The surface is asked on each call, so a resize shows up without
// a new window size from the caller.
VkExtent2D SwapchainExtent(const GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D windowExtent) {
  VkSurfaceCapabilitiesKHR capabilities{};
  // A failed query is reported by the build that follows, which asks again.
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu.physicalDevice, surface, &capabilities) !=
      VK_SUCCESS) {
    return windowExtent;
  }
  return SurfaceExtent(capabilities, windowExtent);
}

// Needs format and presentMode already set in *swapchain, and an idle device if it holds an
// earlier build. A failure after the new handle is stored leaves a partly built swapchain, which
// DestroySwapchain can release.
Status BuildSwapchain(const GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D extent,
                      Swapchain* swapchain) {
  // A swapchain cannot have a zero size. This counts as success and touches nothing but the flag,
  // so an earlier swapchain stays in place until there is a size again.
  if (extent.width == 0 || extent.height == 0) {
    swapchain->zeroExtent = true;
    return Success();
  }
  VkSurfaceCapabilitiesKHR capabilities{};
  GAME_VK_RETURN_IF_FAILED(
      vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu.physicalDevice, surface, &capabilities));
  // Transfer source is needed for captures, which copy out of the swapchain image.
  const VkImageUsageFlags usage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if ((capabilities.supportedUsageFlags & usage) != usage) {
    return Failure(Reason::kNoSurfaceFormat,
                   "window surface: images cannot be attached and copied");
  }
  // One more than the minimum, so that an acquire is less likely to wait for the presentation
  // engine. A maximum of 0 means no limit: minimum 2 with maximum 0 asks for 3, minimum 2 with
  // maximum 2 asks for 2.
  std::uint32_t imageCount = capabilities.minImageCount + 1;
  if (capabilities.maxImageCount != 0 && imageCount > capabilities.maxImageCount) {
    imageCount = capabilities.maxImageCount;
  }
  if (imageCount > kMaxTargetImages) imageCount = kMaxTargetImages;

  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface;
  info.minImageCount = imageCount;
  info.imageFormat = swapchain->format.format;
  info.imageColorSpace = swapchain->format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = usage;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform =
      (capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
          : capabilities.currentTransform;
  info.compositeAlpha =
      (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0
          ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
          : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  info.presentMode = swapchain->presentMode;
  info.clipped = VK_TRUE;
  // Null on the first build. On later ones it hands the surface over from the old swapchain, which
  // must therefore still exist during the create call.
  info.oldSwapchain = swapchain->handle;

  VkSwapchainKHR created = VK_NULL_HANDLE;
  GAME_VK_RETURN_IF_FAILED(vkCreateSwapchainKHR(gpu.device, &info, nullptr, &created));
  // The old images are retired by the new swapchain; their views and the depth buffer go now.
  DestroyImageResources(gpu.device, swapchain);
  if (swapchain->handle != VK_NULL_HANDLE) {
    vkDestroySwapchainKHR(gpu.device, swapchain->handle, nullptr);
  }
  swapchain->handle = created;
  swapchain->extent = extent;
  swapchain->zeroExtent = false;

  std::uint32_t count = 0;
  GAME_VK_RETURN_IF_FAILED(vkGetSwapchainImagesKHR(gpu.device, created, &count, nullptr));
  // The driver may create more images than minImageCount, so the real count is checked before the
  // fixed array is filled.
  if (count > kMaxTargetImages) {
    return Failure(Reason::kNoRoom, "swapchain: more images than the library keeps");
  }
  GAME_VK_RETURN_IF_FAILED(vkGetSwapchainImagesKHR(gpu.device, created, &count, swapchain->images));
  swapchain->imageCount = count;
  VkSemaphoreCreateInfo semaphoreInfo{};
  semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  // One semaphore per image rather than per frame slot: the present's wait on it has no fence, and
  // acquiring the same image again is what shows that the earlier present is done with it.
  for (std::uint32_t i = 0; i < count; ++i) {
    GAME_RETURN_IF_FAILED(CreateImageView(gpu.device, swapchain->images[i],
                                          swapchain->format.format, VK_IMAGE_ASPECT_COLOR_BIT,
                                          &swapchain->views[i]));
    GAME_VK_RETURN_IF_FAILED(
        vkCreateSemaphore(gpu.device, &semaphoreInfo, nullptr, &swapchain->renderFinished[i]));
  }
  return CreateDepthBuffer(gpu, extent, &swapchain->depth);
}

// Views go before the swapchain that owns their images. Handles are reset, so a second call does
// nothing; format and present mode are kept.
void DestroySwapchain(VkDevice device, Swapchain* swapchain) {
  DestroyImageResources(device, swapchain);
  if (swapchain->handle != VK_NULL_HANDLE)
    vkDestroySwapchainKHR(device, swapchain->handle, nullptr);
  swapchain->handle = VK_NULL_HANDLE;
  swapchain->zeroExtent = false;
}

namespace {

// Owns the swapchain, but not the surface, which must outlive it. Acquire must return true before
// Color, EndRendering, FinishCommands, PrepareSubmit and Present are used for a frame, since they
// all work on the image it stored.
class SwapchainTarget final : public PresentTarget {
 public:
  // Copies the handles and takes over their ownership, so the caller must not destroy its own copy
  // afterwards.
  SwapchainTarget(const GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D windowExtent,
                  const Swapchain& swapchain)
      : gpu_(gpu),
        surface_(surface),
        windowExtent_(windowExtent),
        swapchain_(swapchain),
        // A zero-size surface at start waits for its size at the first present.
        rebuild_(swapchain.zeroExtent) {}
  ~SwapchainTarget() override { DestroySwapchain(gpu_.device, &swapchain_); }
  SwapchainTarget(const SwapchainTarget&) = delete;
  SwapchainTarget& operator=(const SwapchainTarget&) = delete;

  bool Windowed() const override { return true; }
  const char* FormatLabel() const override { return "swapchain"; }
  VkPresentModeKHR PresentMode() const override { return swapchain_.presentMode; }
  VkExtent2D Extent() const override { return swapchain_.extent; }

  // The size matters only where the surface leaves the choice to the swapchain; elsewhere
  // WantedExtent returns the surface's own size.
  void RequestExtent(VkExtent2D extent) override {
    windowExtent_ = extent;
    rebuild_ = true;
  }
  VkExtent2D WantedExtent() override { return SwapchainExtent(gpu_, surface_, windowExtent_); }
  bool NeedsRebuild() override { return rebuild_; }
  // Waits for the device because the build destroys views, semaphores and depth buffer that
  // earlier frames may still use. After a failure or a zero size the flag stays set, so the
  // rebuild is asked for again.
  Status Rebuild(VkExtent2D extent) override {
    vkDeviceWaitIdle(gpu_.device);
    Status status = BuildSwapchain(gpu_, surface_, extent, &swapchain_);
    rebuild_ = !status.Ok() || swapchain_.zeroExtent;
    return status;
  }
  bool ZeroSized() const override { return swapchain_.zeroExtent; }
  const char* RebuildSubject() const override { return "swapchain rebuild"; }

  // False with failure untouched means the frame is skipped and the swapchain has been dealt with;
  // false with failure set is an error. The wait for an image has no time limit.
  bool Acquire(std::uint32_t /*slot*/, VkSemaphore acquired, Status& failure) override {
    VkResult result = vkAcquireNextImageKHR(gpu_.device, swapchain_.handle, UINT64_MAX, acquired,
                                            VK_NULL_HANDLE, &imageIndex_);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
      // The semaphore was not signalled and the fence stays signalled: this frame is skipped.
      const Status status = Rebuild(WantedExtent());
      if (!status.Ok()) failure = StepFailure(RebuildSubject(), status.reason);
      return false;
    }
    // Suboptimal still delivers an image and signals the semaphore, so the frame has to go on and
    // use both.
    if (result == VK_SUBOPTIMAL_KHR) {
      rebuild_ = true;  // after this frame's present
    } else if (result != VK_SUCCESS) {
      failure = VulkanCallFailure(result, "vkAcquireNextImageKHR");
      return false;
    }
    return true;
  }
  TargetImage Color() const override {
    return TargetImage{swapchain_.images[imageIndex_], swapchain_.views[imageIndex_]};
  }
  const DepthBuffer& Depth() const override { return swapchain_.depth; }
  // Without a capture no barrier is recorded and the image stays in the attachment layout, which
  // is where FinishCommands then picks it up.
  VkImageLayout EndRendering(VkCommandBuffer commands, bool capture) override {
    if (capture) ColorToCopySource(commands, swapchain_.images[imageIndex_]);
    return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  }
  // The old layout must match what EndRendering left, so both calls of a frame need the same
  // capture value.
  void FinishCommands(VkCommandBuffer commands, bool capture) override {
    VkImage image = swapchain_.images[imageIndex_];
    if (capture) {
      // The copy only reads the image, so there are no writes to make available, just an order and
      // a layout change.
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
  // The semaphore given here is the one Present waits on, so the image is not shown before
  // rendering has finished.
  SubmitSync PrepareSubmit(VkSemaphore acquired) override {
    return SubmitSync{acquired, swapchain_.renderFinished[imageIndex_]};
  }
  // Presentation is queued on the device, so nothing is held back on this side: showAtOnce has no
  // effect and ShowPending has nothing to do. An outdated surface is reported as success and leads
  // to a rebuild later.
  Status Present(bool /*showAtOnce*/) override {
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &swapchain_.renderFinished[imageIndex_];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_.handle;
    present.pImageIndices = &imageIndex_;
    VkResult result = vkQueuePresentKHR(gpu_.queue, &present);
    // Under Xvfb a changed window size shows only as suboptimal, never as out-of-date.
    if (result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
      rebuild_ = true;
    } else if (result != VK_SUCCESS) {
      return VulkanCallFailure(result, "vkQueuePresentKHR");
    }
    return Success();
  }
  Status ShowPending() override { return Success(); }

 private:
  const GpuContext& gpu_;
  VkSurfaceKHR surface_;
  VkExtent2D windowExtent_;
  Swapchain swapchain_;
  bool rebuild_;
  // Set by Acquire; an index into images, views and renderFinished.
  std::uint32_t imageIndex_ = 0;
};

}  // namespace

// On failure *target is left alone and whatever was built is destroyed. A surface of zero size is
// no failure: the target starts without a swapchain and with its rebuild flag set.
Status MakeSwapchainTarget(GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D windowExtent,
                           PresentModeRequest mode, std::unique_ptr<PresentTarget>* target,
                           Status* modeNotOffered) {
  Swapchain swapchain;
  GAME_RETURN_IF_FAILED(ChooseSurfaceFormat(gpu.physicalDevice, surface, &swapchain.format));
  // Set before the build, so gpu keeps the surface's format even if the build then fails.
  gpu.colorFormat = swapchain.format.format;
  swapchain.presentMode = ChoosePresentMode(gpu.physicalDevice, surface, mode, modeNotOffered);
  Status status =
      BuildSwapchain(gpu, surface, SwapchainExtent(gpu, surface, windowExtent), &swapchain);
  if (!status.Ok()) {
    DestroySwapchain(gpu.device, &swapchain);
    return status;
  }
  *target = std::make_unique<SwapchainTarget>(gpu, surface, windowExtent, swapchain);
  return Success();
}

}  // namespace game::detail
