#include "frame_slot.h"

#include <cstdint>

#include "vulkan_check.h"

namespace game::detail {

// A slow CPU driver can take longer than any finite timeout we would pick; never give up.
bool WaitForSlot(VkDevice device, const FrameSlot& slot) {
  while (true) {
    VkResult result = vkWaitForFences(device, 1, &slot.inFlight, VK_TRUE, UINT64_MAX);
    if (result == VK_SUCCESS) return true;
    if (result != VK_TIMEOUT) return CheckVkResultOnce(result, "vkWaitForFences");
  }
}

}  // namespace game::detail
