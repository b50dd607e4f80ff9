#include "offscreen_target.h"

#include "device.h"

namespace game::detail {

VkFormat ChooseOffscreenColorFormat(VkPhysicalDevice physicalDevice) {
  const VkFormat candidates[] = {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB};
  return FirstSupportedFormat(
      physicalDevice, candidates, 2,
      VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT);
}

bool CreateOffscreenTarget(const GpuContext& gpu, VkExtent2D extent, OffscreenTarget* target,
                           bool withColor) {
  *target = OffscreenTarget{};
  target->extent = extent;
  for (std::uint32_t i = 0; withColor && i < kFramesInFlight; ++i) {
    if (!CreateDeviceImage(gpu, extent, gpu.colorFormat,
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                           &target->images[i], &target->memory[i]) ||
        !CreateImageView(gpu.device, target->images[i], gpu.colorFormat, VK_IMAGE_ASPECT_COLOR_BIT,
                         &target->views[i])) {
      DestroyOffscreenTarget(gpu.device, target);
      return false;
    }
  }
  if (!CreateDepthBuffer(gpu, extent, &target->depth)) {
    DestroyOffscreenTarget(gpu.device, target);
    return false;
  }
  return true;
}

void DestroyOffscreenTarget(VkDevice device, OffscreenTarget* target) {
  DestroyDepthBuffer(device, &target->depth);
  for (std::uint32_t i = kFramesInFlight; i-- > 0;) {
    if (target->views[i] != VK_NULL_HANDLE) vkDestroyImageView(device, target->views[i], nullptr);
    if (target->images[i] != VK_NULL_HANDLE) vkDestroyImage(device, target->images[i], nullptr);
    if (target->memory[i] != VK_NULL_HANDLE) vkFreeMemory(device, target->memory[i], nullptr);
  }
  *target = OffscreenTarget{};
}

}  // namespace game::detail
