// The start of a frame's rendering: its colour and depth attachments moved to attachment layouts
// (their previous contents dropped) and cleared, the colour to clearColor, the depth to 1.
#pragma once

#include <vulkan/vulkan.h>

#include "images.h"

namespace game::detail {

// One depth image may serve every frame in flight: the barrier waits for the previous frame's
// depth tests.
void BeginClearedRendering(VkCommandBuffer commands, VkImage colorImage, VkImageView colorView,
                           const GpuImage& depthImage, VkExtent2D extent,
                           VkClearColorValue clearColor);

}  // namespace game::detail
