#include "swapchain.h"

#include <cstdio>

#include "log.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

constexpr std::uint32_t kMaxListed = 64;

VkExtent2D SurfaceExtent(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D windowExtent,
                         Swapchain* swapchain) {
  if (TakeInjectedZeroExtent(swapchain)) return VkExtent2D{0, 0};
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

bool TakeInjectedZeroExtent(Swapchain* swapchain) {
  if (swapchain->injectedZeroQueries == 0) return false;
  --swapchain->injectedZeroQueries;
  return true;
}

bool ChooseSurfaceFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                         VkSurfaceFormatKHR* format) {
  std::uint32_t count = 0;
  VkSurfaceFormatKHR formats[kMaxListed];
  if (vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, nullptr) ==
      VK_SUCCESS) {
    if (count > kMaxListed) count = kMaxListed;
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, formats) < 0) {
      count = 0;
    }
  }
  const VkFormat preferred[] = {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB,
                                VK_FORMAT_A8B8G8R8_SRGB_PACK32};
  for (VkFormat wanted : preferred) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (formats[i].format == wanted &&
          formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
        *format = formats[i];
        return true;
      }
    }
  }
  char detail[64];
  std::snprintf(detail, sizeof detail, "%u formats offered, none 8-bit sRGB", count);
  LogFailure("window surface", Reason::kNoSurfaceFormat, detail);
  return false;
}

VkPresentModeKHR ChoosePresentMode(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                   PresentModeRequest request) {
  VkPresentModeKHR wanted = VK_PRESENT_MODE_FIFO_KHR;
  if (request == PresentModeRequest::kMailbox) wanted = VK_PRESENT_MODE_MAILBOX_KHR;
  if (request == PresentModeRequest::kImmediate) wanted = VK_PRESENT_MODE_IMMEDIATE_KHR;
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
  LogFailure(PresentModeName(wanted), Reason::kBadArgument,
             "not offered by the surface; using fifo");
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

Status BuildSwapchain(const GpuContext& gpu, VkSurfaceKHR surface, VkExtent2D windowExtent,
                      Swapchain* swapchain) {
  VkSurfaceCapabilitiesKHR capabilities{};
  if (!GAME_VK_CHECK(
          vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu.physicalDevice, surface, &capabilities))) {
    return Failure(Reason::kVulkanFailed);
  }
  VkExtent2D extent = SurfaceExtent(capabilities, windowExtent, swapchain);
  if (extent.width == 0 || extent.height == 0) {
    swapchain->zeroExtent = true;
    return Success();
  }
  const VkImageUsageFlags usage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if ((capabilities.supportedUsageFlags & usage) != usage) {
    LogFailure("window surface", Reason::kNoSurfaceFormat, "images cannot be attached and copied");
    return Failure(Reason::kNoSurfaceFormat);
  }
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
  info.oldSwapchain = swapchain->handle;

  VkSwapchainKHR created = VK_NULL_HANDLE;
  if (!GAME_VK_CHECK(vkCreateSwapchainKHR(gpu.device, &info, nullptr, &created))) {
    return Failure(Reason::kVulkanFailed);
  }
  // The old images are retired by the new swapchain; their views and the depth buffer go now.
  DestroyImageResources(gpu.device, swapchain);
  if (swapchain->handle != VK_NULL_HANDLE) {
    vkDestroySwapchainKHR(gpu.device, swapchain->handle, nullptr);
  }
  swapchain->handle = created;
  swapchain->extent = extent;
  swapchain->zeroExtent = false;

  std::uint32_t count = 0;
  if (!GAME_VK_CHECK(vkGetSwapchainImagesKHR(gpu.device, created, &count, nullptr))) {
    return Failure(Reason::kVulkanFailed);
  }
  if (count > kMaxTargetImages) {
    LogFailure("swapchain", Reason::kNoRoom, "more images than the library keeps");
    return Failure(Reason::kNoRoom);
  }
  if (!GAME_VK_CHECK(vkGetSwapchainImagesKHR(gpu.device, created, &count, swapchain->images))) {
    return Failure(Reason::kVulkanFailed);
  }
  swapchain->imageCount = count;
  VkSemaphoreCreateInfo semaphoreInfo{};
  semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!CreateImageView(gpu.device, swapchain->images[i], swapchain->format.format,
                         VK_IMAGE_ASPECT_COLOR_BIT, &swapchain->views[i]) ||
        !GAME_VK_CHECK(vkCreateSemaphore(gpu.device, &semaphoreInfo, nullptr,
                                         &swapchain->renderFinished[i]))) {
      return Failure(Reason::kVulkanFailed);
    }
  }
  if (!CreateDepthBuffer(gpu, extent, &swapchain->depth)) return Failure(Reason::kVulkanFailed);
  return Success();
}

void DestroySwapchain(VkDevice device, Swapchain* swapchain) {
  DestroyImageResources(device, swapchain);
  if (swapchain->handle != VK_NULL_HANDLE)
    vkDestroySwapchainKHR(device, swapchain->handle, nullptr);
  swapchain->handle = VK_NULL_HANDLE;
  swapchain->zeroExtent = false;
}

void InjectZeroSurfaceExtent(Swapchain* swapchain, std::uint32_t queries) {
  swapchain->injectedZeroQueries = queries;
  swapchain->injectedRebuild = queries > 0;
}

bool TakeInjectedRebuildRequest(Swapchain* swapchain) {
  const bool requested = swapchain->injectedRebuild;
  swapchain->injectedRebuild = false;
  return requested;
}

}  // namespace game::detail
