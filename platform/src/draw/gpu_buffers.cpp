/*
 * Creates device-local buffers and mipmapped textures and records whatever copies and layout
 * changes they need into one command buffer. Start has to succeed first; the create calls then
 * work between Begin and Finish, and Finish submits the batch and waits on its fence. Data is
 * written straight into mappable device memory where that works; otherwise it passes through
 * staging buffers that staging_ keeps alive until the GPU has read them. Abandon drops a batch
 * instead, and Stop goes through it before destroying the pool and the fence.
 */
#include "gpu_buffers.h"

#include <algorithm>
#include <cstring>

#include "barriers.h"
#include "memory.h"
#include "mip_chain.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

// The final barrier of a texture makes both stages wait, since either may sample it.
constexpr VkPipelineStageFlags2 kShaderStages =
    VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;

// A CPU device samples a linear image as fast as any (its images are plain memory), so there a
// texture is a linear image in host-visible memory that the mip chain is written into directly:
// no staging copy and no transfer. false when the device cannot have this image that way (out is
// then empty and the caller takes the staging path).
Status CreateLinearTexture(const GpuContext& gpu, const std::uint8_t* rgba, std::uint32_t width,
                           std::uint32_t height, VkFormat format, std::uint32_t mipLevels,
                           GpuImage& out) {
  // The caller passes out.mipLevels as mipLevels; it is taken by value, so clearing out here does
  // not lose the count.
  out = GpuImage{};
  VkImageFormatProperties limits{};
  // Vulkan lets a device restrict linear images to a single level, so the level count is checked
  // along with the extent: a chain of 9 levels against a limit of 1 takes the staging path.
  if (vkGetPhysicalDeviceImageFormatProperties(gpu.physicalDevice, format, VK_IMAGE_TYPE_2D,
                                               VK_IMAGE_TILING_LINEAR, VK_IMAGE_USAGE_SAMPLED_BIT,
                                               0, &limits) != VK_SUCCESS ||
      limits.maxMipLevels < mipLevels || limits.maxExtent.width < width ||
      limits.maxExtent.height < height) {
    return Failure(Reason::kBadArgument, "beyond the linear image limits");
  }
  ImageRequest request;
  request.extent = {width, height};
  request.format = format;
  request.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  request.mipLevels = mipLevels;
  // All three properties are needed together: the image is sampled where it lies, vkMapMemory
  // needs host-visible memory, and coherent memory needs no flush after the writes.
  request.requiredMemory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                           VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  request.preferredMemory = 0;
  request.tiling = VK_IMAGE_TILING_LINEAR;
  // PREINITIALIZED keeps what the CPU writes before the first layout change; a change from
  // UNDEFINED would be allowed to discard it.
  request.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
  Status status = CreateImage(gpu, request, &out.image, &out.memory);
  if (!status.Ok()) {
    out = GpuImage{};
    return status;
  }
  out.mipLevels = mipLevels;
  void* mapped = nullptr;
  const VkResult result = vkMapMemory(gpu.device, out.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
  if (result < 0) {
    DestroyImage(gpu.device, out);
    return VulkanCallFailure(result, "vkMapMemory");
  }
  // Holds kMaxMipLevels entries, so the caller has to clamp mipLevels to that, as CreateTexture
  // does.
  MipPlacement places[kMaxMipLevels];
  for (std::uint32_t level = 0; level < mipLevels; ++level) {
    // The driver chooses where each level starts and how far apart its rows are. A row of 5 pixels
    // holds 20 bytes but may be padded to 64, so the offsets cannot be worked out from the width.
    VkImageSubresource subresource{};
    subresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    subresource.mipLevel = level;
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(gpu.device, out.image, &subresource, &layout);
    places[level] = {static_cast<std::size_t>(layout.offset),
                     static_cast<std::size_t>(layout.rowPitch)};
  }
  BuildMipChainInto(rgba, width, height, format == VK_FORMAT_R8G8B8A8_SRGB,
                    static_cast<std::uint8_t*>(mapped), places, mipLevels);
  vkUnmapMemory(gpu.device, out.memory);
  status = CreateImageView(gpu.device, out.image, format, VK_IMAGE_ASPECT_COLOR_BIT, &out.view,
                           out.mipLevels);
  if (!status.Ok()) DestroyImage(gpu.device, out);
  return status;
}

}  // namespace

// A failure part way leaves the handles made so far in the members. gpu_ is set first, so Stop
// sees a device and can destroy them.
Status Uploader::Start(const GpuContext& gpu) {
  gpu_ = gpu;
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets Begin reset the one command buffer by itself for every batch; without this flag
  // vkResetCommandBuffer may not be used on it.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = gpu.queueFamily;
  GAME_VK_RETURN_IF_FAILED(vkCreateCommandPool(gpu.device, &poolInfo, nullptr, &pool_));
  VkCommandBufferAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocateInfo.commandPool = pool_;
  allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocateInfo.commandBufferCount = 1;
  GAME_VK_RETURN_IF_FAILED(vkAllocateCommandBuffers(gpu.device, &allocateInfo, &commands_));
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(gpu.physicalDevice, &properties);
  linearTextures_ = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
                    CurrentMemoryProfile() != MemoryProfile::kDiscrete;
  GAME_VK_RETURN_IF_FAILED(vkCreateFence(gpu.device, &fenceInfo, nullptr, &fence_));
  return Success();
}

// Clearing gpu_ at the end turns a second call into a no-op, as is a call before Start. Abandon
// comes first because it still needs the command buffer and the device.
void Uploader::Stop() {
  if (gpu_.device == VK_NULL_HANDLE) return;
  Abandon();
  if (fence_ != VK_NULL_HANDLE) vkDestroyFence(gpu_.device, fence_, nullptr);
  // Destroying the pool frees its command buffer too, so commands_ is only set to null below.
  if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(gpu_.device, pool_, nullptr);
  fence_ = VK_NULL_HANDLE;
  pool_ = VK_NULL_HANDLE;
  commands_ = VK_NULL_HANDLE;
  // The swap gives back the vector's capacity as well, which clear() would keep.
  std::vector<GpuBuffer>().swap(staging_);
  gpu_ = GpuContext{};
}

Status Uploader::Begin() {
  if (commands_ == VK_NULL_HANDLE)
    return Failure(Reason::kUploadFailed, "the uploader is not started");
  // A batch left open is dropped with its staging buffers; buffers and images it already handed
  // out stay with their callers.
  if (recording_) Abandon();
  VkCommandBufferBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  GAME_VK_RETURN_IF_FAILED(vkResetCommandBuffer(commands_, 0));
  GAME_VK_RETURN_IF_FAILED(vkBeginCommandBuffer(commands_, &info));
  // Set only once recording has really begun, because the create calls take this flag as leave to
  // record commands.
  recording_ = true;
  return Success();
}

// staging_ owns the new buffer; the caller's staging is just a copy of its handles for recording
// the copy command, and must not be destroyed there.
Status Uploader::StagingCopy(const void* bytes, VkDeviceSize size, GpuBuffer& staging) {
  GAME_RETURN_IF_FAILED(CreateMappedBuffer(gpu_, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging));
  std::memcpy(staging.mapped, bytes, static_cast<std::size_t>(size));
  staging_.push_back(staging);
  return Success();
}

Status Uploader::CreateBufferWithData(const void* bytes, VkDeviceSize size,
                                      VkBufferUsageFlags usage, GpuBuffer& out) {
  if (!recording_ || size == 0) return Failure(Reason::kUploadFailed, "no batch or no bytes");
  constexpr VkMemoryPropertyFlags kDirect = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Written in place where such memory exists; else (whatever failed) through a staging copy.
  if (CreateBuffer(gpu_, size, usage, kDirect, 0, out).Ok()) {
    // No barrier is needed: host writes made before a queue submission are visible to the commands
    // in it.
    std::memcpy(out.mapped, bytes, static_cast<std::size_t>(size));
    return Success();
  }
  GpuBuffer staging;
  GAME_RETURN_IF_FAILED(StagingCopy(bytes, size, staging));
  // If this fails, the staging buffer simply waits in staging_ for Finish or Abandon.
  GAME_RETURN_IF_FAILED(CreateBuffer(gpu_, size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                     VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, out));
  VkBufferCopy region{};
  region.size = size;
  vkCmdCopyBuffer(commands_, staging.buffer, out.buffer, 1, &region);
  // Covers vertex and index fetches only. A buffer read in another way, such as by a shader, would
  // need that stage and access added.
  BufferBarrier(commands_, out.buffer, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT,
                VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT);
  return Success();
}

// Both paths record commands that name the image, so the caller must keep it alive until the batch
// is finished or abandoned.
Status Uploader::CreateTexture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                               VkFormat format, GpuImage& out) {
  out = GpuImage{};
  if (!recording_ || width == 0 || height == 0) {
    return Failure(Reason::kUploadFailed, "no batch or no pixels");
  }
  out.mipLevels = std::min(MipLevelCount(width, height), kMaxMipLevels);
  // A linear image that cannot be made (whatever failed) falls back to a staging copy.
  if (linearTextures_ &&
      CreateLinearTexture(gpu_, rgba, width, height, format, out.mipLevels, out).Ok()) {
    // Host writes made before the submission are visible to it; the layout leaves PREINITIALIZED
    // without a transfer.
    ImageBarrier(commands_, out.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_PREINITIALIZED,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_HOST_BIT,
                 VK_ACCESS_2_HOST_WRITE_BIT, kShaderStages, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                 out.mipLevels);
    return Success();
  }
  // Worked out again because the failed linear attempt has cleared out.
  out.mipLevels = std::min(MipLevelCount(width, height), kMaxMipLevels);

  ImageRequest request;
  request.extent = {width, height};
  request.format = format;
  request.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  request.mipLevels = out.mipLevels;
  request.requiredMemory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  request.preferredMemory = 0;
  Status status = CreateImage(gpu_, request, &out.image, &out.memory);
  if (!status.Ok()) {
    out = GpuImage{};
    return status;
  }
  status = CreateImageView(gpu_.device, out.image, format, VK_IMAGE_ASPECT_COLOR_BIT, &out.view,
                           out.mipLevels);
  if (!status.Ok()) {
    DestroyImage(gpu_.device, out);
    return status;
  }

  // The whole chain is made on the CPU straight into the staging memory and goes over in one
  // copy: lavapipe would compile a shader for blits (see mip_chain.h).
  GpuBuffer staging;
  status = CreateMappedBuffer(gpu_, MipChainBytes(width, height), VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                              staging);
  if (!status.Ok()) {
    DestroyImage(gpu_.device, out);
    return status;
  }
  // Handed to staging_ before anything is recorded, so either end of the batch frees it.
  staging_.push_back(staging);
  BuildMipChain(rgba, width, height, format == VK_FORMAT_R8G8B8A8_SRGB,
                static_cast<std::uint8_t*>(staging.mapped));

  // Starting from UNDEFINED discards the old contents, which is fine because the copy fills every
  // level. Nothing earlier touches the image, so there is nothing to wait for.
  ImageBarrier(commands_, out.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
               VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, out.mipLevels);
  VkBufferImageCopy regions[kMaxMipLevels]{};
  for (std::uint32_t level = 0; level < out.mipLevels; ++level) {
    // Offsets come from the same width and height that BuildMipChain was given; the two must agree
    // or levels would read each other's bytes.
    const MipLevel place = MipLevelAt(width, height, level);
    VkBufferImageCopy& region = regions[level];
    // bufferRowLength and bufferImageHeight stay 0, which tells Vulkan that the rows are tightly
    // packed to the extent.
    region.bufferOffset = place.offset;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.mipLevel = level;
    region.imageSubresource.layerCount = 1;
    region.imageExtent = {place.width, place.height, 1};
  }
  vkCmdCopyBufferToImage(commands_, staging.buffer, out.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         out.mipLevels, regions);
  ImageBarrier(commands_, out.image, VK_IMAGE_ASPECT_COLOR_BIT,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, kShaderStages,
               VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, out.mipLevels);
  return Success();
}

Status Uploader::SubmitAndWait() {
  GAME_VK_RETURN_IF_FAILED(vkEndCommandBuffer(commands_));
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands_;
  // The fence is still signalled from the previous batch, and a submission needs it unsignalled.
  GAME_VK_RETURN_IF_FAILED(vkResetFences(gpu_.device, 1, &fence_));
  GAME_VK_RETURN_IF_FAILED(vkQueueSubmit(gpu_.queue, 1, &submit, fence_));
  VkResult waited = VK_TIMEOUT;
  // No timeout: a slow CPU driver may take long, and VK_TIMEOUT is not an error.
  while (waited == VK_TIMEOUT)
    waited = vkWaitForFences(gpu_.device, 1, &fence_, VK_TRUE, UINT64_MAX);
  if (waited < 0) return VulkanCallFailure(waited, "vkWaitForFences");
  return Success();
}

Status Uploader::Finish() {
  if (!recording_) return Failure(Reason::kUploadFailed, "no batch");
  // Cleared before submitting, so even a failed submission closes the batch and the next Begin
  // does not try to end the command buffer again.
  recording_ = false;
  Status status = SubmitAndWait();
  // Must follow the wait, since the copies read from these buffers.
  for (GpuBuffer& staging : staging_) DestroyBuffer(gpu_.device, staging);
  staging_.clear();
  return status;
}

// The result of ending the commands is ignored because they are never submitted and the next Begin
// resets them. With no batch open, this only frees staging buffers.
void Uploader::Abandon() {
  if (recording_) {
    vkEndCommandBuffer(commands_);
    recording_ = false;
  }
  for (GpuBuffer& staging : staging_) DestroyBuffer(gpu_.device, staging);
  staging_.clear();
}

}  // namespace game::detail
