// Pipeline barriers, all on synchronization2 (Vulkan 1.3 core).
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace game::detail {

// A layout transition (or a plain dependency when the layouts are equal) of the first levelCount
// levels of one aspect of an image.
void ImageBarrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect,
                  VkImageLayout oldLayout, VkImageLayout newLayout, VkPipelineStageFlags2 srcStage,
                  VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
                  VkAccessFlags2 dstAccess, std::uint32_t levelCount = 1);

// A dependency on the whole of a buffer.
void BufferBarrier(VkCommandBuffer commands, VkBuffer buffer, VkPipelineStageFlags2 srcStage,
                   VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
                   VkAccessFlags2 dstAccess);

}  // namespace game::detail
