/*
 * Makes and destroys the images that present targets draw into, and readies a rendered one for
 * copying. Depth buffers take the same path as other images: CreateDeviceImage makes image and
 * memory first, then the view, which needs both.
 */
#include "target_images.h"

#include "barriers.h"
#include "device.h"

namespace game::detail {

VkFormat ChooseDepthFormat(VkPhysicalDevice physicalDevice) {
  const VkFormat candidates[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32,
                                 VK_FORMAT_D16_UNORM};
  // The 3 is the length of candidates and has to change with it.
  return FirstSupportedFormat(physicalDevice, candidates, 3,
                              VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

Status CreateDeviceImage(const GpuContext& gpu, VkExtent2D extent, VkFormat format,
                         VkImageUsageFlags usage, VkImageAspectFlags aspect, GpuImage* image) {
  *image = GpuImage{};
  ImageRequest request;
  request.extent = extent;
  request.format = format;
  request.usage = usage;
  Status status = CreateImage(gpu, request, &image->image, &image->memory);
  if (!status.Ok()) {
    // Only the detail text is replaced; the reason set by CreateImage still reaches the caller.
    status.detail = status.reason == Reason::kOutOfMemory ? "draw target image: no memory type fits"
                                                          : "draw target image";
    return status;
  }
  status = CreateImageView(gpu.device, image->image, format, aspect, &image->view);
  if (!status.Ok()) {
    // The image and its memory already exist when the view fails, so they are released here.
    DestroyImage(gpu.device, *image);
    status.detail = "draw target image view";
    return status;
  }
  return Success();
}

Status CreateDepthBuffer(const GpuContext& gpu, VkExtent2D extent, DepthBuffer* depth) {
  // gpu.depthFormat must be chosen before this call.
  return CreateDeviceImage(gpu, extent, gpu.depthFormat,
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT,
                           depth);
}

void DestroyDepthBuffer(VkDevice device, DepthBuffer* depth) { DestroyImage(device, *depth); }

void DestroyImages(VkDevice device, GpuImage* images, std::uint32_t count) {
  // The test comes before the decrement, so count 3 visits 2, 1, 0 and count 0 visits nothing,
  // although i is unsigned.
  for (std::uint32_t i = count; i-- > 0;) DestroyImage(device, images[i]);
}

void ColorToCopySource(VkCommandBuffer commands, VkImage image) {
  // Copy commands wait for the colour writes; other transfer commands, such as blits, are outside
  // this barrier's destination stage.
  ImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
               VK_ACCESS_2_TRANSFER_READ_BIT);
}

}  // namespace game::detail
