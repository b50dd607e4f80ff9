/*
 * Chooses a Vulkan memory type and allocates from it. AllocateMemory passes the resource's
 * permitted types to FindMemoryType, then makes one device allocation of the required size and
 * reports the chosen index if asked.
 */
#include "memory.h"

#include "vulkan_check.h"

namespace game::detail {

std::int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t typeBits,
                            VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
  std::int32_t fallback = -1;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    // Bit i of typeBits says whether the resource may live in memory type i.
    if ((typeBits & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    // If type 0 is host-visible and type 1 is host-visible and device-local, requiring the first
    // property and preferring the second returns 1, although 0 was already noted as the fallback.
    // A preferred mask of 0 accepts the first type that meets `required`.
    if ((flags & preferred) == preferred) return static_cast<std::int32_t>(i);
    if (fallback < 0) fallback = static_cast<std::int32_t>(i);
  }
  return fallback;
}

Status AllocateMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& memory,
                      const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags preferred, VkDeviceMemory* allocation,
                      std::uint32_t* type) {
  *allocation = VK_NULL_HANDLE;
  const std::int32_t found =
      FindMemoryType(memory, requirements.memoryTypeBits, required, preferred);
  if (found < 0) return Failure(Reason::kOutOfMemory, "no memory type fits");
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = static_cast<std::uint32_t>(found);
  const VkResult result = vkAllocateMemory(device, &info, nullptr, allocation);
  if (!CheckVkResult(result, "vkAllocateMemory", __FILE__, __LINE__)) {
    *allocation = VK_NULL_HANDLE;
    return VulkanFailure(result);
  }
  if (type != nullptr) *type = info.memoryTypeIndex;
  return Success();
}

}  // namespace game::detail
