// Frame capture for tests and machines without a display: the presented image is copied into a
// host-visible buffer made at start-up, and written as an 8-bit sRGB PNG (RGB, no alpha).
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu_context.h"
#include "status.h"

namespace game::detail {

struct CaptureBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  bool coherent = false;
  VkExtent2D extent{};                   // the largest image it holds
  std::unique_ptr<unsigned char[]> rgb;  // the PNG rows, filled from the mapped copy
};

// kOutOfMemory (nothing left) when no host-visible memory or no row storage is to be had.
Status CreateCaptureBuffer(const GpuContext& gpu, VkExtent2D extent, CaptureBuffer* capture);
void DestroyCaptureBuffer(VkDevice device, CaptureBuffer* capture);

// Records the copy of an image in layout (TRANSFER_SRC_OPTIMAL or GENERAL) into the buffer and
// makes it visible to the host. false when the image is larger than the buffer (nothing
// recorded).
bool RecordCaptureCopy(VkCommandBuffer commands, VkImage image, VkExtent2D extent,
                       const CaptureBuffer& capture,
                       VkImageLayout layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

// The name of frame's capture, DIR/frame-NNNN.png, the subject of its log line.
void CapturePath(const char* dir, std::uint64_t frame, char* out, std::size_t size);

// After the copy's submission has completed: writes CapturePath(dir, frame). kCaptureFailed with
// the cause ("a symbolic link is in its place", the system's text), or kVulkanFailed.
Status WriteCapturePng(const GpuContext& gpu, const CaptureBuffer& capture, VkExtent2D extent,
                       VkFormat format, const char* dir, std::uint64_t frame);

}  // namespace game::detail
