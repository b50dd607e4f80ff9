/*
 * Copies a rendered image to host memory and writes it out as a PNG. The work is split by time:
 * CreateCaptureBuffer allocates the pixel and row storage, RecordCaptureCopy adds the copy to a
 * frame's commands, and WriteCapturePng reads the result, which is valid only once that submission
 * has finished. The extent given to the last two must be the same, since the pixels are packed by
 * the image's width and not by the buffer's.
 */
#include "capture.h"

#include <cstdio>

#include "barriers.h"
#include "buffers.h"
#include "files.h"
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

// Tells whether red and blue must be swapped for the PNG; any format but these two is read as red
// first.
bool IsBlueFirst(VkFormat format) {
  return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
}

// The PNG encoder hands its bytes over in pieces; the first failed write (a full disk, a file
// size limit) is kept and every later piece is dropped.
void WritePngBytes(void* context, void* data, int size) {
  // The encoder's callback returns nothing, so a failed write is remembered in the
  // FileReplacement. A negative size becomes 0 before the cast, which would otherwise turn it into
  // a huge count.
  os::WriteToReplacement(*static_cast<os::FileReplacement*>(context), data,
                         static_cast<std::size_t>(size > 0 ? size : 0));
}

}  // namespace

Status CreateCaptureBuffer(const GpuContext& gpu, VkExtent2D extent, CaptureBuffer* capture) {
  capture->extent = extent;
  GpuBuffer buffer;
  Status status =
      CreateBuffer(gpu, VkDeviceSize{extent.width} * extent.height * kBytesPerPixel,
                   VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                   VK_MEMORY_PROPERTY_HOST_CACHED_BIT, buffer);
  if (!status.Ok()) {
    if (status.reason == Reason::kOutOfMemory) {
      return Failure(Reason::kOutOfMemory, "no host-visible memory");
    }
    return status;
  }
  // The handles move into capture before the rows are allocated, so that DestroyCaptureBuffer can
  // release them if that allocation fails.
  capture->buffer = buffer.buffer;
  capture->memory = buffer.memory;
  capture->mapped = buffer.mapped;
  capture->coherent = (buffer.memoryFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  capture->rgb.reset(
      new (std::nothrow) unsigned char[std::size_t{extent.width} * extent.height * 3]);
  if (!capture->rgb) {
    DestroyCaptureBuffer(gpu.device, capture);
    return Failure(Reason::kOutOfMemory, "the PNG rows");
  }
  return Success();
}

// Accepts a partly built or already destroyed capture: each handle is tested, then nulled. The GPU
// must have finished with the buffer.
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
                       const CaptureBuffer& capture, VkImageLayout layout) {
  if (capture.buffer == VK_NULL_HANDLE || extent.width > capture.extent.width ||
      extent.height > capture.extent.height ||
      VkDeviceSize{extent.width} * extent.height >
          VkDeviceSize{capture.extent.width} * capture.extent.height) {
    return false;
  }
  // bufferRowLength and bufferImageHeight stay 0, which means tightly packed rows. WriteCapturePng
  // relies on this when it walks the pixels as one run.
  VkBufferImageCopy region{};
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.layerCount = 1;
  region.imageExtent = {extent.width, extent.height, 1};
  vkCmdCopyImageToBuffer(commands, image, layout, capture.buffer, 1, &region);

  // Waiting for the submission does not by itself make the copied bytes visible to the CPU; this
  // barrier to the host stage does.
  BufferBarrier(commands, capture.buffer, VK_PIPELINE_STAGE_2_COPY_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                VK_ACCESS_2_HOST_READ_BIT);
  return true;
}

void CapturePath(const char* dir, std::uint64_t frame, char* out, std::size_t size) {
  // Four digits are a minimum: frame 7 gives frame-0007.png, frame 12345 gives frame-12345.png.
  // WriteCapturePng formats the same name, so both must change together.
  std::snprintf(out, size, "%s/frame-%04llu.png", dir, static_cast<unsigned long long>(frame));
}

Status WriteCapturePng(const GpuContext& gpu, const CaptureBuffer& capture, VkExtent2D extent,
                       VkFormat format, const char* dir, std::uint64_t frame) {
  // Without coherent memory the CPU cache may hold stale bytes, so it is invalidated before the
  // first read. The whole range from offset 0 also meets Vulkan's alignment rule for such ranges.
  if (!capture.coherent) {
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = capture.memory;
    range.size = VK_WHOLE_SIZE;
    GAME_VK_RETURN_IF_FAILED(vkInvalidateMappedMemoryRanges(gpu.device, 1, &range));
  }
  const auto* source = static_cast<const unsigned char*>(capture.mapped);
  unsigned char* target = capture.rgb.get();
  const bool blueFirst = IsBlueFirst(format);
  const std::size_t pixels = std::size_t{extent.width} * extent.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* pixel = source + i * kBytesPerPixel;
    // In a blue-first format the bytes 10, 20, 30, 255 become 30, 20, 10. Alpha is dropped and the
    // values are not converted.
    target[i * 3 + 0] = blueFirst ? pixel[2] : pixel[0];
    target[i * 3 + 1] = pixel[1];
    target[i * 3 + 2] = blueFirst ? pixel[0] : pixel[2];
  }
  // Never through a symbolic link in the capture folder (it could point anywhere), and never
  // inherited by a child; written under a name of its own and renamed into place when whole, so
  // that no cut-off frame-NNNN.png is ever seen, even when the run is killed midway.
  char name[64];
  std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(frame));
  os::FileReplacement file;
  if (!os::BeginFileReplacement(dir, name, file)) {
    return Failure(Reason::kCaptureFailed, file.failure.cause);
  }
  const int encoded = stbi_write_png_to_func(WritePngBytes, &file, static_cast<int>(extent.width),
                                             static_cast<int>(extent.height), 3, target,
                                             static_cast<int>(extent.width * 3));
  // A zero result speaks of the encoder alone. Failed writes do not show in it, which is why the
  // result of FinishFileReplacement is checked as well.
  if (encoded == 0) os::FailReplacement(file, os::OutOfMemoryText());
  if (!os::FinishFileReplacement(file)) return Failure(Reason::kCaptureFailed, file.failure.cause);
  return Success();
}

}  // namespace game::detail
