// The windowed path of a CPU device on X11. Such a device's swapchain sends every frame through
// the X socket; here the frame is shown through images the X server shares
// (x11_shared_images.h). Where the device can import host memory, it renders straight into the
// shared segments (segment_images.h); otherwise the frame is rendered into the offscreen target,
// copied into a host-visible buffer of its frame slot and from there into the segment.
#pragma once

#include <vulkan/vulkan.h>

#include "buffers.h"
#include "gpu_context.h"
#include "segment_images.h"

namespace game::detail {

struct SharedImageTarget {
  VkExtent2D extent{};
  bool direct = false;     // rendered straight into the segments: `segments`, no `buffers`
  SegmentImages segments;  // direct: one colour image per frame slot, over its segment
  GpuBuffer buffers[kFramesInFlight];   // copied: host-visible, mapped: each slot's rendered image
  const char* copiedBecause = nullptr;  // copied: why not direct (static text)
  bool open = false;                    // the X side is open
};

// Opens the X side on the window (sdlDisplay is its Xlib Display*) and makes images (and, when
// copied, buffers) of extent. Direct when notDirect is nullptr and the segments import; otherwise
// copied, with the reason in copiedBecause. false, with the reason in *why (static text) and
// nothing left, when this window cannot be shown that way.
bool CreateSharedImageTarget(const GpuContext& gpu, void* sdlDisplay, unsigned long window,
                             VkExtent2D extent, const char* notDirect, SharedImageTarget* target,
                             const char** why);

// Remakes images and buffers at a new size (device idle; a direct target may become copied, as
// copiedBecause says). false (logged) on failure.
bool ResizeSharedImageTarget(const GpuContext& gpu, VkExtent2D extent, SharedImageTarget* target);

void DestroySharedImageTarget(VkDevice device, SharedImageTarget* target);  // safe when empty

// Copied: records the copy of the slot's rendered image (TRANSFER_SRC_OPTIMAL, target.extent)
// into the slot's buffer, made visible to the host.
void RecordSharedImageCopy(VkCommandBuffer commands, VkImage image, std::uint32_t slot,
                           const SharedImageTarget& target);

// Direct: waits until the server has finished with the put of the slot's segment, which the
// slot's next submission writes. false when there is no such segment.
bool WaitUntilSegmentFree(const SharedImageTarget& target, std::uint32_t slot);

// Once the slot's submission has completed: when copied, copies its buffer into the slot's shared
// image (after the server has finished with that image's previous put); puts it. false on failure.
bool ShowSharedImage(const GpuContext& gpu, const SharedImageTarget& target, std::uint32_t slot);

}  // namespace game::detail
