// Colour images whose memory is the X server's shared segments (x11_shared_images.h), imported
// with VK_EXT_external_memory_host: the device renders straight into the pixels the server
// shows, with no copy on either side. Linear tiling, so the host layout is the one the device
// reports; the segments are made to fit it.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "gpu_context.h"
#include "images.h"
#include "status.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxSegmentImages = 2;

struct SegmentImages {
  GpuImage images[kMaxSegmentImages];  // their memory imported: the segments themselves
  std::uint32_t count = 0;
  VkDeviceSize rowPitch = 0;  // bytes from one row to the next
  VkDeviceSize bytes = 0;     // what each segment must hold, a multiple of the import alignment
};

// Why this device cannot render gpu.colorFormat into imported host memory (static text), or
// nullptr when it can. extensionEnabled: the device was created with the extension.
const char* SegmentImagesUnsupported(const GpuContext& gpu, bool extensionEnabled);

// Makes count images of extent, not yet bound, and fills in the layout the segments need. On
// failure nothing is left; the detail says why.
Status CreateSegmentImages(const GpuContext& gpu, VkExtent2D extent, std::uint32_t count,
                           SegmentImages* images);

// Imports segments[i] (SegmentImages::bytes each, page-aligned) as image i's memory, of a
// host-coherent type, and makes its view. A failure (the driver refuses; the detail says why)
// leaves the images.
Status BindSegmentImages(const GpuContext& gpu, unsigned char* const* segments,
                         SegmentImages* images);

// Destroys images, views and imported memory; the segments are the caller's. Safe when empty.
void DestroySegmentImages(VkDevice device, SegmentImages* images);

}  // namespace game::detail
