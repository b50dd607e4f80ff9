// The windowed path of a CPU device on X11. Such a device's swapchain sends every frame through
// the X socket; here the frame is rendered into the offscreen target, copied into a host-visible
// buffer of its frame slot, and shown through images the X server shares (x11_shared_images.h).
#pragma once

#include <vulkan/vulkan.h>

#include "buffers.h"
#include "gpu_context.h"

namespace game::detail {

struct SharedImageTarget {
  VkExtent2D extent{};
  GpuBuffer buffers[kFramesInFlight];  // host-visible, mapped: each slot's rendered image
  bool open = false;                   // the X side is open
};

// Opens the X side on the window (sdlDisplay is its Xlib Display*) and makes images and buffers
// of extent. false, with the reason in *why (static text) and nothing left, when this window
// cannot be shown that way.
bool CreateSharedImageTarget(const GpuContext& gpu, void* sdlDisplay, unsigned long window,
                             VkExtent2D extent, SharedImageTarget* target, const char** why);

// Remakes images and buffers at a new size (device idle). false (logged) on failure.
bool ResizeSharedImageTarget(const GpuContext& gpu, VkExtent2D extent, SharedImageTarget* target);

void DestroySharedImageTarget(VkDevice device, SharedImageTarget* target);  // safe when empty

// Records the copy of the slot's rendered image (TRANSFER_SRC_OPTIMAL, target.extent) into the
// slot's buffer, made visible to the host.
void RecordSharedImageCopy(VkCommandBuffer commands, VkImage image, std::uint32_t slot,
                           const SharedImageTarget& target);

// Once the slot's submission has completed: copies its buffer into the slot's shared image (after
// the server has finished with that image's previous put) and puts it. false on failure.
bool ShowSharedImage(const GpuContext& gpu, const SharedImageTarget& target, std::uint32_t slot);

}  // namespace game::detail
