// Image helpers shared by the swapchain and the offscreen target: the depth buffer and views.
#pragma once

#include <vulkan/vulkan.h>

#include "gpu_context.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxTargetImages = 8;

struct DepthBuffer {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

// A depth-only format the device can attach (D32_SFLOAT first); UNDEFINED when none.
VkFormat ChooseDepthFormat(VkPhysicalDevice physicalDevice);

// A device-local 2D image with its memory bound. false (logged, nothing left) on failure.
bool CreateDeviceImage(const GpuContext& gpu, VkExtent2D extent, VkFormat format,
                       VkImageUsageFlags usage, VkImage* image, VkDeviceMemory* memory);
bool CreateImageView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                     VkImageView* view);

bool CreateDepthBuffer(const GpuContext& gpu, VkExtent2D extent, DepthBuffer* depth);
void DestroyDepthBuffer(VkDevice device, DepthBuffer* depth);

}  // namespace game::detail
