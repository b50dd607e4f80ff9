// The headless draw target: 640 x 480 colour images (one per frame in flight, so a capture of
// one frame never races the next) and a depth buffer, rendered into and never shown.
#pragma once

#include "target_images.h"

namespace game::detail {

struct OffscreenTarget {
  VkExtent2D extent{};
  VkImage images[kFramesInFlight] = {};
  VkDeviceMemory memory[kFramesInFlight] = {};
  VkImageView views[kFramesInFlight] = {};
  DepthBuffer depth;
};

// The sRGB colour format the offscreen target uses on this device; UNDEFINED when none fits.
VkFormat ChooseOffscreenColorFormat(VkPhysicalDevice physicalDevice);

// gpu.colorFormat and gpu.depthFormat must be chosen. Without colour images (withColor false)
// only the depth buffer is made, for colour images that live elsewhere. false (logged, nothing
// left) on failure.
bool CreateOffscreenTarget(const GpuContext& gpu, VkExtent2D extent, OffscreenTarget* target,
                           bool withColor = true);
void DestroyOffscreenTarget(VkDevice device, OffscreenTarget* target);

}  // namespace game::detail
