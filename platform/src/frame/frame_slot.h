// One of the frames in flight: its fence, command buffer and acquire semaphore.
#pragma once

#include <vulkan/vulkan.h>

namespace game::detail {

struct FrameSlot {
  VkFence inFlight = VK_NULL_HANDLE;  // created signalled, so the first wait returns at once
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkSemaphore imageAcquired = VK_NULL_HANDLE;
};

// Waits, with no timeout, until the slot's last submission has completed. false (logged once)
// when the wait failed.
bool WaitForSlot(VkDevice device, const FrameSlot& slot);

}  // namespace game::detail
