#include "capture.h"

#include <cstdio>

#include "device.h"
#include "log.h"
#include "vulkan_check.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace game::detail {
namespace {

constexpr VkDeviceSize kBytesPerPixel = 4;

bool IsBlueFirst(VkFormat format) {
  return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
}

}  // namespace

bool CreateCaptureBuffer(const GpuContext& gpu, VkExtent2D extent, CaptureBuffer* capture) {
  capture->extent = extent;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = VkDeviceSize{extent.width} * extent.height * kBytesPerPixel;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (!GAME_VK_CHECK(vkCreateBuffer(gpu.device, &info, nullptr, &capture->buffer))) {
    capture->buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(gpu.device, capture->buffer, &requirements);
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = requirements.size;
  allocation.memoryTypeIndex =
      FindMemoryType(gpu.memoryProperties, requirements.memoryTypeBits,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
  if (allocation.memoryTypeIndex == UINT32_MAX) {
    allocation.memoryTypeIndex = FindMemoryType(gpu.memoryProperties, requirements.memoryTypeBits,
                                                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  }
  if (allocation.memoryTypeIndex == UINT32_MAX) {
    LogFailure("capture buffer", Reason::kOutOfMemory, "no host-visible memory");
    DestroyCaptureBuffer(gpu.device, capture);
    return false;
  }
  capture->coherent = (gpu.memoryProperties.memoryTypes[allocation.memoryTypeIndex].propertyFlags &
                       VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  if (!GAME_VK_CHECK(vkAllocateMemory(gpu.device, &allocation, nullptr, &capture->memory))) {
    capture->memory = VK_NULL_HANDLE;
    DestroyCaptureBuffer(gpu.device, capture);
    return false;
  }
  if (!GAME_VK_CHECK(vkBindBufferMemory(gpu.device, capture->buffer, capture->memory, 0)) ||
      !GAME_VK_CHECK(
          vkMapMemory(gpu.device, capture->memory, 0, VK_WHOLE_SIZE, 0, &capture->mapped))) {
    capture->mapped = nullptr;
    DestroyCaptureBuffer(gpu.device, capture);
    return false;
  }
  capture->rgb.reset(
      new (std::nothrow) unsigned char[std::size_t{extent.width} * extent.height * 3]);
  if (!capture->rgb) {
    LogFailure("capture buffer", Reason::kOutOfMemory);
    DestroyCaptureBuffer(gpu.device, capture);
    return false;
  }
  return true;
}

void DestroyCaptureBuffer(VkDevice device, CaptureBuffer* capture) {
  if (capture->mapped != nullptr) vkUnmapMemory(device, capture->memory);
  if (capture->buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, capture->buffer, nullptr);
  if (capture->memory != VK_NULL_HANDLE) vkFreeMemory(device, capture->memory, nullptr);
  capture->buffer = VK_NULL_HANDLE;
  capture->memory = VK_NULL_HANDLE;
  capture->mapped = nullptr;
  capture->rgb.reset();
}

bool RecordCaptureCopy(VkCommandBuffer commands, VkImage image, VkExtent2D extent,
                       const CaptureBuffer& capture) {
  if (capture.buffer == VK_NULL_HANDLE || extent.width > capture.extent.width ||
      extent.height > capture.extent.height ||
      VkDeviceSize{extent.width} * extent.height >
          VkDeviceSize{capture.extent.width} * capture.extent.height) {
    return false;
  }
  VkBufferImageCopy region{};
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.layerCount = 1;
  region.imageExtent = {extent.width, extent.height, 1};
  vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, capture.buffer, 1,
                         &region);

  VkBufferMemoryBarrier2 toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2;
  toHost.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
  toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = capture.buffer;
  toHost.size = VK_WHOLE_SIZE;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.bufferMemoryBarrierCount = 1;
  dependency.pBufferMemoryBarriers = &toHost;
  vkCmdPipelineBarrier2(commands, &dependency);
  return true;
}

bool WriteCapturePng(const GpuContext& gpu, const CaptureBuffer& capture, VkExtent2D extent,
                     VkFormat format, const char* dir, std::uint64_t frame) {
  char path[1200];
  std::snprintf(path, sizeof path, "%s/frame-%04llu.png", dir,
                static_cast<unsigned long long>(frame));
  if (!capture.coherent) {
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = capture.memory;
    range.size = VK_WHOLE_SIZE;
    if (!GAME_VK_CHECK(vkInvalidateMappedMemoryRanges(gpu.device, 1, &range))) return false;
  }
  const auto* source = static_cast<const unsigned char*>(capture.mapped);
  unsigned char* target = capture.rgb.get();
  const bool blueFirst = IsBlueFirst(format);
  const std::size_t pixels = std::size_t{extent.width} * extent.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* pixel = source + i * kBytesPerPixel;
    target[i * 3 + 0] = blueFirst ? pixel[2] : pixel[0];
    target[i * 3 + 1] = pixel[1];
    target[i * 3 + 2] = blueFirst ? pixel[0] : pixel[2];
  }
  if (stbi_write_png(path, static_cast<int>(extent.width), static_cast<int>(extent.height), 3,
                     target, static_cast<int>(extent.width * 3)) == 0) {
    LogFailure(path, Reason::kCaptureFailed);
    return false;
  }
  return true;
}

}  // namespace game::detail
