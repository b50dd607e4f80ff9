// Image helpers shared by the swapchain and the offscreen target: the depth buffer and views.
#pragma once

#include <vulkan/vulkan.h>

#include "gpu_context.h"
#include "images.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxTargetImages = 8;

using DepthBuffer = GpuImage;

// A depth-only format the device can attach (D32_SFLOAT first); UNDEFINED when none.
VkFormat ChooseDepthFormat(VkPhysicalDevice physicalDevice);

// A 2D image with its memory bound, device-local where the device allows. false (logged, nothing
// left) on failure.
bool CreateDeviceImage(const GpuContext& gpu, VkExtent2D extent, VkFormat format,
                       VkImageUsageFlags usage, VkImage* image, VkDeviceMemory* memory);

bool CreateDepthBuffer(const GpuContext& gpu, VkExtent2D extent, DepthBuffer* depth);
void DestroyDepthBuffer(VkDevice device, DepthBuffer* depth);

}  // namespace game::detail
