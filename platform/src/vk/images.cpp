/*
 * Builds 2D images that each own one memory allocation, makes views of them, and destroys all
 * three handles together. CreateImage asks the new image what memory it needs, leaves the choice
 * of memory type to AllocateMemory, and then binds the two. The view is a separate step, made
 * after the memory is bound. A failing step returns its Status, with the handles it would have
 * filled set to null, so DestroyImage can run on a half-built GpuImage.
 */
#include "images.h"

#include "memory.h"
#include "vulkan_check.h"

namespace game::detail {

Status CreateImage(const GpuContext& gpu, const ImageRequest& request, VkImage* image,
                   VkDeviceMemory* memory) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = request.format;
  info.extent = {request.extent.width, request.extent.height, 1};
  info.mipLevels = request.mipLevels;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = request.tiling;
  info.usage = request.usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = request.initialLayout;
  *image = VK_NULL_HANDLE;
  *memory = VK_NULL_HANDLE;
  VkResult result = vkCreateImage(gpu.device, &info, nullptr, image);
  if (result < 0) {
    *image = VK_NULL_HANDLE;
    return VulkanCallFailure(result, "vkCreateImage");
  }
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(gpu.device, *image, &requirements);
  // AllocateMemory leaves *memory null when it fails, so the cleanup below can tell a failed
  // allocation from a failed bind.
  Status status = AllocateMemory(gpu.device, gpu.memoryProperties, requirements,
                                 request.requiredMemory, request.preferredMemory, memory);
  if (status.Ok()) {
    result = vkBindImageMemory(gpu.device, *image, *memory, 0);
    if (result < 0) status = VulkanCallFailure(result, "vkBindImageMemory");
  }
  // Both failures end here: after a failed allocation only the image is destroyed, after a failed
  // bind the memory is freed too.
  if (!status.Ok()) {
    if (*memory != VK_NULL_HANDLE) vkFreeMemory(gpu.device, *memory, nullptr);
    vkDestroyImage(gpu.device, *image, nullptr);
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
  }
  return status;
}

Status CreateImageView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                       VkImageView* view, std::uint32_t levelCount) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange.aspectMask = aspect;
  info.subresourceRange.levelCount = levelCount;
  info.subresourceRange.layerCount = 1;
  GAME_VK_CREATE_OR_RETURN(vkCreateImageView(device, &info, nullptr, view), *view);
  return Success();
}

// The view goes before the image it refers to. The GPU must have finished with all of them.
void DestroyImage(VkDevice device, GpuImage& image) {
  if (image.view != VK_NULL_HANDLE) vkDestroyImageView(device, image.view, nullptr);
  if (image.image != VK_NULL_HANDLE) vkDestroyImage(device, image.image, nullptr);
  if (image.memory != VK_NULL_HANDLE) vkFreeMemory(device, image.memory, nullptr);
  // Clearing the handles makes a second call do nothing.
  image = GpuImage{};
}

}  // namespace game::detail
