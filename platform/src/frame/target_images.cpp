/*
 * Makes the images a frame is drawn into, their views and the depth buffer, on the device the
 * GpuContext names. An image comes first, then memory of a type it accepts, then the binding, then
 * a view; a step that fails undoes the earlier ones and leaves null handles. The depth buffer is
 * built from the same two helpers, in the format gpu.depthFormat already holds.
 */
#include "target_images.h"

#include "device.h"
#include "log.h"
#include "vulkan_check.h"

namespace game::detail {

VkFormat ChooseDepthFormat(VkPhysicalDevice physicalDevice) {
  // The order is the preference: the first format the device can attach as depth is taken.
  const VkFormat candidates[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32,
                                 VK_FORMAT_D16_UNORM};
  return FirstSupportedFormat(physicalDevice, candidates, 3,
                              VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

bool CreateDeviceImage(const GpuContext& gpu, VkExtent2D extent, VkFormat format,
                       VkImageUsageFlags usage, VkImage* image, VkDeviceMemory* memory) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {extent.width, extent.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The contents start undefined, so a layout transition must come before the first use.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  *image = VK_NULL_HANDLE;
  *memory = VK_NULL_HANDLE;
  if (!GAME_VK_CHECK(vkCreateImage(gpu.device, &info, nullptr, image))) {
    *image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(gpu.device, *image, &requirements);
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = requirements.size;
  allocation.memoryTypeIndex = FindMemoryType(gpu.memoryProperties, requirements.memoryTypeBits,
                                              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Device-local memory is only a preference; with no such type, a second search without required
  // properties accepts whatever the image allows.
  if (allocation.memoryTypeIndex == UINT32_MAX) {
    allocation.memoryTypeIndex =
        FindMemoryType(gpu.memoryProperties, requirements.memoryTypeBits, 0);
  }
  if (allocation.memoryTypeIndex == UINT32_MAX ||
      !GAME_VK_CHECK(vkAllocateMemory(gpu.device, &allocation, nullptr, memory))) {
    // A failed vkAllocateMemory goes through the check macro, so only the missing memory type
    // needs its own log line here.
    if (allocation.memoryTypeIndex == UINT32_MAX) {
      LogFailure("draw target image", Reason::kOutOfMemory, "no memory type fits");
    }
    vkDestroyImage(gpu.device, *image, nullptr);
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    return false;
  }
  // The image and its memory both exist by now, so a failed bind has to release both before the
  // handles are cleared.
  if (!GAME_VK_CHECK(vkBindImageMemory(gpu.device, *image, *memory, 0))) {
    vkFreeMemory(gpu.device, *memory, nullptr);
    vkDestroyImage(gpu.device, *image, nullptr);
    *image = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

bool CreateImageView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                     VkImageView* view) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  // The view must name the aspect its format has: depth for the depth buffer, colour for a drawn
  // image. Level and layer counts of 1 match the single-level images made above.
  info.subresourceRange.aspectMask = aspect;
  info.subresourceRange.levelCount = 1;
  info.subresourceRange.layerCount = 1;
  if (!GAME_VK_CHECK(vkCreateImageView(device, &info, nullptr, view))) {
    *view = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

bool CreateDepthBuffer(const GpuContext& gpu, VkExtent2D extent, DepthBuffer* depth) {
  *depth = DepthBuffer{};
  if (!CreateDeviceImage(gpu, extent, gpu.depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                         &depth->image, &depth->memory)) {
    return false;
  }
  if (!CreateImageView(gpu.device, depth->image, gpu.depthFormat, VK_IMAGE_ASPECT_DEPTH_BIT,
                       &depth->view)) {
    // The image and memory are already in depth while its view is null, a half-made state the
    // destroy function accepts.
    DestroyDepthBuffer(gpu.device, depth);
    return false;
  }
  return true;
}

// Goes from view to image to memory, each before what it depends on. Null handles are skipped and
// the struct is reset, so a half-made or already destroyed buffer may be passed. The device must
// have finished using it.
void DestroyDepthBuffer(VkDevice device, DepthBuffer* depth) {
  if (depth->view != VK_NULL_HANDLE) vkDestroyImageView(device, depth->view, nullptr);
  if (depth->image != VK_NULL_HANDLE) vkDestroyImage(device, depth->image, nullptr);
  if (depth->memory != VK_NULL_HANDLE) vkFreeMemory(device, depth->memory, nullptr);
  *depth = DepthBuffer{};
}

}  // namespace game::detail
