/*
 * Picks the memory type for an allocation and makes the allocation. AllocateMemory calls
 * FindMemoryType, which judges each type by the flags MemoryTypeFlags reports, not by the raw
 * device flags. Those flags depend on one process-wide profile, so changing it between allocations
 * would change which types later requests get.
 */
#include "memory.h"

#include "vulkan_check.h"

namespace game::detail {
namespace {

MemoryProfile g_profile = MemoryProfile::kDeviceOffered;

constexpr VkMemoryPropertyFlags kHostAccess = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                              VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                              VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

}  // namespace

void SetMemoryProfile(MemoryProfile profile) { g_profile = profile; }

MemoryProfile CurrentMemoryProfile() { return g_profile; }

// The request decides which bits are hidden, so under kDiscrete the same type can look
// host-visible to one request and device-local to another. A request that requires both
// DEVICE_LOCAL and HOST_VISIBLE then matches nothing.
VkMemoryPropertyFlags MemoryTypeFlags(const VkPhysicalDeviceMemoryProperties& memory,
                                      std::uint32_t index, VkMemoryPropertyFlags required) {
  const VkMemoryPropertyFlags flags = memory.memoryTypes[index].propertyFlags;
  if (g_profile != MemoryProfile::kDiscrete) return flags;
  if ((required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
    return flags & ~VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  }
  return flags & ~kHostAccess;
}

// With typeBits 0b110, type 0 is skipped. If type 1 is HOST_VISIBLE and type 2 also DEVICE_LOCAL,
// requiring the first and preferring the second notes 1 as fallback, then returns 2. Under
// kDiscrete the preference is masked out and the answer is 1.
std::int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t typeBits,
                            VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
  std::int32_t fallback = -1;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags flags = MemoryTypeFlags(memory, i, required);
    if ((flags & required) != required) continue;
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
  if (result < 0) {
    *allocation = VK_NULL_HANDLE;
    return VulkanCallFailure(result, "vkAllocateMemory");
  }
  // Written only on success; after a failure the caller's value is unchanged.
  if (type != nullptr) *type = info.memoryTypeIndex;
  return Success();
}

}  // namespace game::detail
