// The shared-memory target's copied way, for a device that cannot render into the segments: the
// frame is rendered into the offscreen colour image of its slot, copied on the device into a
// host-visible buffer of the slot, and after the slot's fence copied into the slot's segment.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "buffers.h"
#include "gpu_context.h"
#include "status.h"

namespace game::detail {

struct CopiedImages {
  VkExtent2D extent{};
  GpuBuffer buffers[kFramesInFlight];  // host-visible, mapped: each slot's rendered image
};

// Buffers for B, G, R, A frames of extent. On failure nothing is left.
Status CreateCopiedImages(const GpuContext& gpu, VkExtent2D extent, CopiedImages* images);
void DestroyCopiedImages(VkDevice device, CopiedImages* images);  // safe when empty

// Records the copy of the slot's rendered image (TRANSFER_SRC_OPTIMAL, images.extent) into the
// slot's buffer, made visible to the host.
void RecordCopiedImage(VkCommandBuffer commands, VkImage image, std::uint32_t slot,
                       const CopiedImages& images);

// Once the slot's submission has completed: copies its buffer into pixels (the slot's segment,
// rows without padding). The failed step (the invalidate, a missing segment) on failure;
// allocates nothing.
Status CopyOutSlot(const GpuContext& gpu, const CopiedImages& images, std::uint32_t slot,
                   unsigned char* pixels);

}  // namespace game::detail
