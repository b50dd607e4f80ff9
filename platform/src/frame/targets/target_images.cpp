#include "target_images.h"

#include "device.h"
#include "log.h"

namespace game::detail {

VkFormat ChooseDepthFormat(VkPhysicalDevice physicalDevice) {
  const VkFormat candidates[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32,
                                 VK_FORMAT_D16_UNORM};
  return FirstSupportedFormat(physicalDevice, candidates, 3,
                              VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

bool CreateDeviceImage(const GpuContext& gpu, VkExtent2D extent, VkFormat format,
                       VkImageUsageFlags usage, VkImage* image, VkDeviceMemory* memory) {
  ImageRequest request;
  request.extent = extent;
  request.format = format;
  request.usage = usage;
  const Status status = CreateImage(gpu, request, image, memory);
  if (status.reason == Reason::kOutOfMemory) {
    LogFailure("draw target image", Reason::kOutOfMemory, "no memory type fits");
  }
  return status.Ok();
}

bool CreateDepthBuffer(const GpuContext& gpu, VkExtent2D extent, DepthBuffer* depth) {
  *depth = DepthBuffer{};
  if (!CreateDeviceImage(gpu, extent, gpu.depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                         &depth->image, &depth->memory)) {
    return false;
  }
  if (!CreateImageView(gpu.device, depth->image, gpu.depthFormat, VK_IMAGE_ASPECT_DEPTH_BIT,
                       &depth->view)) {
    DestroyDepthBuffer(gpu.device, depth);
    return false;
  }
  return true;
}

void DestroyDepthBuffer(VkDevice device, DepthBuffer* depth) { DestroyImage(device, *depth); }

}  // namespace game::detail
