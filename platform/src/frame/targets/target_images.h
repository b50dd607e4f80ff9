// Image helpers of the present targets: device images, the depth buffer, their destruction and
// the barriers every target records after rendering.
#pragma once

#include <vulkan/vulkan.h>

#include "gpu_context.h"
#include "images.h"
#include "status.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxTargetImages = 8;

using DepthBuffer = GpuImage;

// A depth-only format the device can attach (D32_SFLOAT first); UNDEFINED when none.
VkFormat ChooseDepthFormat(VkPhysicalDevice physicalDevice);

// A 2D image with its memory bound, device-local where the device allows, and its view. On
// failure nothing is left.
Status CreateDeviceImage(const GpuContext& gpu, VkExtent2D extent, VkFormat format,
                         VkImageUsageFlags usage, VkImageAspectFlags aspect, GpuImage* image);

Status CreateDepthBuffer(const GpuContext& gpu, VkExtent2D extent, DepthBuffer* depth);
void DestroyDepthBuffer(VkDevice device, DepthBuffer* depth);

// Destroys count images with their views and memory, the last first. Safe on empty ones.
void DestroyImages(VkDevice device, GpuImage* images, std::uint32_t count);

// The rendered colour image, from COLOR_ATTACHMENT_OPTIMAL to TRANSFER_SRC_OPTIMAL for a copy.
void ColorToCopySource(VkCommandBuffer commands, VkImage image);

}  // namespace game::detail
