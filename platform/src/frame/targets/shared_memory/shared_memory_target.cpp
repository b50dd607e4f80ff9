#include "shared_image_target.h"

#include <cstring>

#include "barriers.h"
#include "log.h"
#include "vulkan_check.h"
#include "x11_shared_images.h"

namespace game::detail {
namespace {

constexpr VkDeviceSize kBytesPerPixel = 4;
static_assert(kFramesInFlight <= kMaxSharedImages, "one shared image per frame slot");
static_assert(kFramesInFlight <= kMaxSegmentImages, "one segment image per frame slot");

void DestroyBuffers(VkDevice device, SharedImageTarget* target) {
  for (std::uint32_t i = kFramesInFlight; i-- > 0;) DestroyBuffer(device, target->buffers[i]);
}

// The segments laid out as the device's linear images need them, each imported as its image's
// memory. false, with the reason in *why, when the device does not take them.
bool MakeSegmentImages(const GpuContext& gpu, VkExtent2D extent, SharedImageTarget* target,
                       const char** why) {
  if (!CreateSegmentImages(gpu, extent, kFramesInFlight, &target->segments, why)) return false;
  SharedImageLayout layout;
  layout.width = extent.width;
  layout.height = extent.height;
  layout.rowPixels = static_cast<std::uint32_t>(target->segments.rowPitch / kBytesPerPixel);
  layout.bytes = static_cast<std::size_t>(target->segments.bytes);
  if (!MakeSharedImages(layout, kFramesInFlight)) {
    *why = "its segments could not be made";
    return false;
  }
  unsigned char* pixels[kFramesInFlight] = {};
  for (std::uint32_t i = 0; i < kFramesInFlight; ++i) pixels[i] = SharedImagePixels(i);
  return BindSegmentImages(gpu, pixels, &target->segments, why);
}

bool MakeCopiedImages(const GpuContext& gpu, VkExtent2D extent, SharedImageTarget* target) {
  if (!MakeSharedImages(PackedImageLayout(extent.width, extent.height), kFramesInFlight)) {
    return false;
  }
  const VkDeviceSize size = VkDeviceSize{extent.width} * extent.height * kBytesPerPixel;
  for (GpuBuffer& buffer : target->buffers) {
    // The host reads every byte of it each frame: cached memory first.
    const Status status = CreateBuffer(gpu, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                       VK_MEMORY_PROPERTY_HOST_CACHED_BIT, buffer);
    if (!status.Ok()) {
      if (status.reason == Reason::kOutOfMemory) {
        LogFailure("shared-image readback buffer", Reason::kOutOfMemory, "no host-visible memory");
      }
      DestroyBuffers(gpu.device, target);
      return false;
    }
  }
  return true;
}

// Direct where it is and it still imports; copied otherwise.
bool MakeImagesAndBuffers(const GpuContext& gpu, VkExtent2D extent, SharedImageTarget* target) {
  // The imported memory goes before the segments it lives in.
  DestroySegmentImages(gpu.device, &target->segments);
  DestroyBuffers(gpu.device, target);
  target->extent = extent;
  if (target->direct) {
    const char* why = nullptr;
    if (MakeSegmentImages(gpu, extent, target, &why)) return true;
    DestroySegmentImages(gpu.device, &target->segments);
    target->direct = false;
    target->copiedBecause = why;
  }
  return MakeCopiedImages(gpu, extent, target);
}

}  // namespace

bool CreateSharedImageTarget(const GpuContext& gpu, void* sdlDisplay, unsigned long window,
                             VkExtent2D extent, const char* notDirect, SharedImageTarget* target,
                             const char** why) {
  *target = SharedImageTarget{};
  if (!OpenSharedImages(sdlDisplay, window, why)) return false;
  target->open = true;
  target->direct = notDirect == nullptr;
  target->copiedBecause = notDirect;
  if (!MakeImagesAndBuffers(gpu, extent, target)) {
    *why = "its images or buffers could not be made";
    DestroySharedImageTarget(gpu.device, target);
    return false;
  }
  return true;
}

bool ResizeSharedImageTarget(const GpuContext& gpu, VkExtent2D extent, SharedImageTarget* target) {
  if (!target->open) return false;
  const bool wasDirect = target->direct;
  const bool made = MakeImagesAndBuffers(gpu, extent, target);
  if (wasDirect && !target->direct) {
    LogLine("shared-memory images: copied from now on (%s)", target->copiedBecause);
  }
  return made;
}

void DestroySharedImageTarget(VkDevice device, SharedImageTarget* target) {
  DestroySegmentImages(device, &target->segments);
  DestroyBuffers(device, target);
  if (target->open) CloseSharedImages();
  *target = SharedImageTarget{};
}

void RecordSharedImageCopy(VkCommandBuffer commands, VkImage image, std::uint32_t slot,
                           const SharedImageTarget& target) {
  VkBufferImageCopy region{};
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.layerCount = 1;
  region.imageExtent = {target.extent.width, target.extent.height, 1};
  vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         target.buffers[slot].buffer, 1, &region);
  BufferBarrier(commands, target.buffers[slot].buffer, VK_PIPELINE_STAGE_2_COPY_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                VK_ACCESS_2_HOST_READ_BIT);
}

bool WaitUntilSegmentFree(const SharedImageTarget& target, std::uint32_t slot) {
  return target.direct && SharedImagePixels(slot) != nullptr;
}

bool ShowSharedImage(const GpuContext& gpu, const SharedImageTarget& target, std::uint32_t slot) {
  // Direct: the segment's memory is coherent and the slot's fence has signalled; nothing to do.
  if (!target.direct &&
      (target.buffers[slot].memoryFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = target.buffers[slot].memory;
    range.size = VK_WHOLE_SIZE;
    if (!GAME_VK_CHECK_PER_FRAME(vkInvalidateMappedMemoryRanges(gpu.device, 1, &range))) {
      return false;
    }
  }
  if (!target.direct) {
    unsigned char* pixels = SharedImagePixels(slot);
    if (pixels == nullptr) return false;
    // The target's B, G, R, A bytes are the window's B, G, R, X pixels: a straight copy.
    std::memcpy(pixels, target.buffers[slot].mapped,
                std::size_t{target.extent.width} * target.extent.height * kBytesPerPixel);
  }
  return PutSharedImage(slot);
}

}  // namespace game::detail
