// One of the frames in flight: its fence, command buffer and acquire semaphore.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "vulkan_check.h"

namespace game::detail {

struct FrameSlot {
  VkFence inFlight = VK_NULL_HANDLE;  // created signalled, so the first wait returns at once
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkSemaphore imageAcquired = VK_NULL_HANDLE;
};

// Waits, with no timeout, until the slot's last submission has completed; the failed wait's
// status (step "vkWaitForFences", allocating nothing) when it failed. A slow CPU driver can take
// longer than any finite timeout we would pick; never give up. Inline: every frame waits here.
inline Status WaitForSlot(VkDevice device, const FrameSlot& slot) {
  while (true) {
    const VkResult result = vkWaitForFences(device, 1, &slot.inFlight, VK_TRUE, UINT64_MAX);
    if (result == VK_SUCCESS) return Success();
    if (result != VK_TIMEOUT) return VulkanCallFailure(result, "vkWaitForFences");
  }
}

}  // namespace game::detail
