// The headless draw target: colour images (one per frame in flight, so a capture of one frame
// never races the next) and a depth buffer, rendered into and never shown. 640 x 480 unless
// asked for another size. The shared-memory target keeps its depth buffer (and, copied, its
// colour images) in the same OffscreenImages.
#pragma once

#include <memory>

#include "present_target.h"
#include "target_images.h"

namespace game::detail {

struct OffscreenImages {
  VkExtent2D extent{};
  GpuImage color[kFramesInFlight];
  DepthBuffer depth;
};

// The sRGB colour format the offscreen target uses on this device; UNDEFINED when none fits.
VkFormat ChooseOffscreenColorFormat(VkPhysicalDevice physicalDevice);

// gpu.colorFormat and gpu.depthFormat must be chosen. Without colour images (withColor false)
// only the depth buffer is made, for colour images that live elsewhere. On failure nothing is
// left.
Status CreateOffscreenImages(const GpuContext& gpu, VkExtent2D extent, OffscreenImages* images,
                             bool withColor = true);
void DestroyOffscreenImages(VkDevice device, OffscreenImages* images);

// The headless backend at extent (gpu outlives it). On failure nothing is left.
Status MakeOffscreenTarget(const GpuContext& gpu, VkExtent2D extent,
                           std::unique_ptr<PresentTarget>* target);

}  // namespace game::detail
