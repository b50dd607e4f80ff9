/*
 * Brings rendered frames from device images to memory the CPU can read, through one mapped buffer
 * per frame slot. RecordCopiedImage puts the copy and a barrier into the frame's commands; once
 * that submission has completed, CopyOutSlot moves the bytes on to the caller's pixels. Both use
 * the extent given at creation, so a new size needs new buffers.
 */
#include "copied_images.h"

#include <cstring>

#include "barriers.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

constexpr VkDeviceSize kBytesPerPixel = 4;

}  // namespace

Status CreateCopiedImages(const GpuContext& gpu, VkExtent2D extent, CopiedImages* images) {
  *images = CopiedImages{};
  images->extent = extent;
  // Widening the first factor makes the whole product 64-bit. 640 x 480 gives 1,228,800 bytes,
  // while 32768 x 32768 x 4 is 4,294,967,296, which would wrap to 0 in 32 bits.
  const VkDeviceSize size = VkDeviceSize{extent.width} * extent.height * kBytesPerPixel;
  for (GpuBuffer& buffer : images->buffers) {
    // The host reads every byte of it each frame: cached memory first.
    const Status status = CreateBuffer(gpu, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                       VK_MEMORY_PROPERTY_HOST_CACHED_BIT, buffer);
    if (!status.Ok()) {
      // Buffers made for earlier slots go too, so a failure leaves no partial set; the reason is
      // kept and only the step's text is chosen here.
      DestroyCopiedImages(gpu.device, images);
      return Failure(status.reason, status.reason == Reason::kOutOfMemory
                                        ? "shared-image readback buffer: no host-visible memory"
                                        : "shared-image readback buffer");
    }
  }
  return Success();
}

void DestroyCopiedImages(VkDevice device, CopiedImages* images) {
  // The test comes before the decrement, so the unsigned index runs from the last slot down to 0
  // without wrapping.
  for (std::uint32_t i = kFramesInFlight; i-- > 0;) DestroyBuffer(device, images->buffers[i]);
  *images = CopiedImages{};
}

void RecordCopiedImage(VkCommandBuffer commands, VkImage image, std::uint32_t slot,
                       const CopiedImages& images) {
  // The buffer row length and image height stay 0, which means tightly packed rows. CopyOutSlot's
  // single memcpy depends on that.
  VkBufferImageCopy region{};
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.layerCount = 1;
  region.imageExtent = {images.extent.width, images.extent.height, 1};
  vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         images.buffers[slot].buffer, 1, &region);
  // Waiting for the fence does not by itself make device writes visible to the host; this barrier
  // does that for the copied bytes.
  BufferBarrier(commands, images.buffers[slot].buffer, VK_PIPELINE_STAGE_2_COPY_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                VK_ACCESS_2_HOST_READ_BIT);
}

Status CopyOutSlot(const GpuContext& gpu, const CopiedImages& images, std::uint32_t slot,
                   unsigned char* pixels) {
  const GpuBuffer& buffer = images.buffers[slot];
  // Memory that is not coherent may still show the CPU old cached bytes, so the range is
  // invalidated before reading. Offset 0 with VK_WHOLE_SIZE also meets the atom-size rule for such
  // ranges.
  if ((buffer.memoryFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = buffer.memory;
    range.size = VK_WHOLE_SIZE;
    GAME_VK_RETURN_IF_FAILED(vkInvalidateMappedMemoryRanges(gpu.device, 1, &range));
  }
  if (pixels == nullptr) return StepFailure("shared-image present", Reason::kWindowFailed);
  // The target's B, G, R, A bytes are the window's B, G, R, X pixels: a straight copy.
  std::memcpy(pixels, buffer.mapped,
              std::size_t{images.extent.width} * images.extent.height * kBytesPerPixel);
  return Success();
}

}  // namespace game::detail
