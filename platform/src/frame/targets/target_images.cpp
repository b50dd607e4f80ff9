#include "target_images.h"

#include "barriers.h"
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

void DestroyImages(VkDevice device, GpuImage* images, std::uint32_t count) {
  for (std::uint32_t i = count; i-- > 0;) DestroyImage(device, images[i]);
}

void ColorToCopySource(VkCommandBuffer commands, VkImage image) {
  ImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
               VK_ACCESS_2_TRANSFER_READ_BIT);
}

}  // namespace game::detail
