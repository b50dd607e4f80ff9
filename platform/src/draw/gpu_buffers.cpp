#include "gpu_buffers.h"

#include <algorithm>
#include <cstring>

#include "mip_chain.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

bool AllocateFor(const GpuContext& gpu, const VkMemoryRequirements& requirements,
                 VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                 VkDeviceMemory& memory) {
  const std::int32_t type = FindMemoryType(gpu, requirements.memoryTypeBits, required, preferred);
  if (type < 0) return false;
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = static_cast<std::uint32_t>(type);
  return GAME_VK_CHECK(vkAllocateMemory(gpu.device, &info, nullptr, &memory));
}

bool CreateBuffer(const GpuContext& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                  VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred, GpuBuffer& out) {
  out = GpuBuffer{};
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (!GAME_VK_CHECK(vkCreateBuffer(gpu.device, &info, nullptr, &out.buffer))) return false;
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(gpu.device, out.buffer, &requirements);
  if (!AllocateFor(gpu, requirements, required, preferred, out.memory) ||
      !GAME_VK_CHECK(vkBindBufferMemory(gpu.device, out.buffer, out.memory, 0))) {
    DestroyBuffer(gpu.device, out);
    return false;
  }
  out.size = size;
  if ((required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0 &&
      !GAME_VK_CHECK(vkMapMemory(gpu.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped))) {
    DestroyBuffer(gpu.device, out);
    return false;
  }
  return true;
}

void Barrier(VkCommandBuffer commands, VkImage image, std::uint32_t level, std::uint32_t levelCount,
             VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
             VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = srcAccess;
  barrier.dstAccessMask = dstAccess;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  barrier.subresourceRange.baseMipLevel = level;
  barrier.subresourceRange.levelCount = levelCount;
  barrier.subresourceRange.baseArrayLayer = 0;
  barrier.subresourceRange.layerCount = 1;
  vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

constexpr VkPipelineStageFlags kShaderStages =
    VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;

}  // namespace

std::int32_t FindMemoryType(const GpuContext& gpu, std::uint32_t typeBits,
                            VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
  std::int32_t fallback = -1;
  const VkPhysicalDeviceMemoryProperties& memory = gpu.memoryProperties;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return static_cast<std::int32_t>(i);
    if (fallback < 0) fallback = static_cast<std::int32_t>(i);
  }
  return fallback;
}

bool CreateMappedBuffer(const GpuContext& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                        GpuBuffer& out) {
  return CreateBuffer(gpu, size, usage,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, out);
}

void DestroyBuffer(VkDevice device, GpuBuffer& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer.buffer, nullptr);
  if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(device, buffer.memory, nullptr);
  buffer = GpuBuffer{};
}

void DestroyImage(VkDevice device, GpuImage& image) {
  if (image.view != VK_NULL_HANDLE) vkDestroyImageView(device, image.view, nullptr);
  if (image.image != VK_NULL_HANDLE) vkDestroyImage(device, image.image, nullptr);
  if (image.memory != VK_NULL_HANDLE) vkFreeMemory(device, image.memory, nullptr);
  image = GpuImage{};
}

bool Uploader::Start(const GpuContext& gpu) {
  gpu_ = gpu;
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = gpu.queueFamily;
  if (!GAME_VK_CHECK(vkCreateCommandPool(gpu.device, &poolInfo, nullptr, &pool_))) return false;
  VkCommandBufferAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocateInfo.commandPool = pool_;
  allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocateInfo.commandBufferCount = 1;
  if (!GAME_VK_CHECK(vkAllocateCommandBuffers(gpu.device, &allocateInfo, &commands_))) return false;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  return GAME_VK_CHECK(vkCreateFence(gpu.device, &fenceInfo, nullptr, &fence_));
}

void Uploader::Stop() {
  if (gpu_.device == VK_NULL_HANDLE) return;
  Abandon();
  if (fence_ != VK_NULL_HANDLE) vkDestroyFence(gpu_.device, fence_, nullptr);
  if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(gpu_.device, pool_, nullptr);
  fence_ = VK_NULL_HANDLE;
  pool_ = VK_NULL_HANDLE;
  commands_ = VK_NULL_HANDLE;
  std::vector<GpuBuffer>().swap(staging_);
  gpu_ = GpuContext{};
}

bool Uploader::Begin() {
  if (commands_ == VK_NULL_HANDLE) return false;
  if (recording_) Abandon();
  VkCommandBufferBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!GAME_VK_CHECK(vkResetCommandBuffer(commands_, 0)) ||
      !GAME_VK_CHECK(vkBeginCommandBuffer(commands_, &info))) {
    return false;
  }
  recording_ = true;
  return true;
}

bool Uploader::StagingCopy(const void* bytes, VkDeviceSize size, GpuBuffer& staging) {
  if (!CreateMappedBuffer(gpu_, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging)) return false;
  std::memcpy(staging.mapped, bytes, static_cast<std::size_t>(size));
  staging_.push_back(staging);
  return true;
}

bool Uploader::CreateBufferWithData(const void* bytes, VkDeviceSize size, VkBufferUsageFlags usage,
                                    GpuBuffer& out) {
  if (!recording_ || size == 0) return false;
  constexpr VkMemoryPropertyFlags kDirect = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  if (CreateBuffer(gpu_, size, usage, kDirect, 0, out)) {
    std::memcpy(out.mapped, bytes, static_cast<std::size_t>(size));
    return true;
  }
  GpuBuffer staging;
  if (!StagingCopy(bytes, size, staging)) return false;
  if (!CreateBuffer(gpu_, size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                    VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, out)) {
    return false;
  }
  VkBufferCopy region{};
  region.size = size;
  vkCmdCopyBuffer(commands_, staging.buffer, out.buffer, 1, &region);
  VkBufferMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = out.buffer;
  barrier.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0, 0, nullptr, 1, &barrier, 0, nullptr);
  return true;
}

bool Uploader::CreateTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                             VkFormat format, GpuImage& out) {
  out = GpuImage{};
  if (!recording_ || width == 0 || height == 0) return false;
  out.mipLevels = std::min(MipLevelCount(width, height), kMaxMipLevels);

  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = out.mipLevels;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!GAME_VK_CHECK(vkCreateImage(gpu_.device, &info, nullptr, &out.image))) return false;
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(gpu_.device, out.image, &requirements);
  if (!AllocateFor(gpu_, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, out.memory) ||
      !GAME_VK_CHECK(vkBindImageMemory(gpu_.device, out.image, out.memory, 0))) {
    DestroyImage(gpu_.device, out);
    return false;
  }
  VkImageViewCreateInfo viewInfo{};
  viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  viewInfo.image = out.image;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = format;
  viewInfo.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  viewInfo.subresourceRange.levelCount = out.mipLevels;
  viewInfo.subresourceRange.layerCount = 1;
  if (!GAME_VK_CHECK(vkCreateImageView(gpu_.device, &viewInfo, nullptr, &out.view))) {
    DestroyImage(gpu_.device, out);
    return false;
  }

  // The whole chain is made on the CPU straight into the staging memory and goes over in one
  // copy: lavapipe would compile a shader for blits (see mip_chain.h).
  GpuBuffer staging;
  if (!CreateMappedBuffer(gpu_, MipChainBytes(width, height), VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                          staging)) {
    DestroyImage(gpu_.device, out);
    return false;
  }
  staging_.push_back(staging);
  BuildMipChain(rgba, width, height, format == VK_FORMAT_R8G8B8A8_SRGB,
                static_cast<std::uint8_t*>(staging.mapped));

  Barrier(commands_, out.image, 0, out.mipLevels, VK_IMAGE_LAYOUT_UNDEFINED,
          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
          VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkBufferImageCopy regions[kMaxMipLevels]{};
  for (std::uint32_t level = 0; level < out.mipLevels; ++level) {
    const MipLevel place = MipLevelAt(width, height, level);
    VkBufferImageCopy& region = regions[level];
    region.bufferOffset = place.offset;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.mipLevel = level;
    region.imageSubresource.layerCount = 1;
    region.imageExtent = {place.width, place.height, 1};
  }
  vkCmdCopyBufferToImage(commands_, staging.buffer, out.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         out.mipLevels, regions);
  Barrier(commands_, out.image, 0, out.mipLevels, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kShaderStages);
  return true;
}

bool Uploader::Finish() {
  if (!recording_) return false;
  recording_ = false;
  bool ok = GAME_VK_CHECK(vkEndCommandBuffer(commands_));
  if (ok) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    ok = GAME_VK_CHECK(vkResetFences(gpu_.device, 1, &fence_)) &&
         GAME_VK_CHECK(vkQueueSubmit(gpu_.queue, 1, &submit, fence_));
    if (ok) {
      VkResult waited = VK_TIMEOUT;
      // No timeout: a slow CPU driver may take long, and VK_TIMEOUT is not an error.
      while (waited == VK_TIMEOUT)
        waited = vkWaitForFences(gpu_.device, 1, &fence_, VK_TRUE, UINT64_MAX);
      ok = GAME_VK_CHECK(waited);
    }
  }
  for (GpuBuffer& staging : staging_) DestroyBuffer(gpu_.device, staging);
  staging_.clear();
  return ok;
}

void Uploader::Abandon() {
  if (recording_) {
    vkEndCommandBuffer(commands_);
    recording_ = false;
  }
  for (GpuBuffer& staging : staging_) DestroyBuffer(gpu_.device, staging);
  staging_.clear();
}

}  // namespace game::detail
