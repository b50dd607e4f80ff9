// 2D images with their own memory, and their views: the one image and view builder.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "gpu_context.h"
#include "status.h"

namespace game::detail {

struct GpuImage {
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint32_t mipLevels = 1;
};

struct ImageRequest {
  VkExtent2D extent{};
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageUsageFlags usage = 0;
  std::uint32_t mipLevels = 1;
  VkMemoryPropertyFlags requiredMemory = 0;  // see FindMemoryType
  VkMemoryPropertyFlags preferredMemory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  // LINEAR with PREINITIALIZED: an image the host writes into through mapped memory.
  VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL;
  VkImageLayout initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
};

// A 2D image (optimally tiled, in UNDEFINED layout, unless the request says otherwise) with its
// memory bound. On failure nothing is
// left: kOutOfMemory when no memory type fits (not logged), kVulkanFailed when a call failed
// (logged by the Vulkan check).
Status CreateImage(const GpuContext& gpu, const ImageRequest& request, VkImage* image,
                   VkDeviceMemory* memory);

// A 2D view of the first levelCount levels of one aspect.
Status CreateImageView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                       VkImageView* view, std::uint32_t levelCount = 1);

void DestroyImage(VkDevice device, GpuImage& image);  // safe on an empty or partial image

}  // namespace game::detail
