// Device memory types and allocations: the one place that picks a memory type.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "status.h"

namespace game::detail {

// The first memory type among typeBits with all of `required` that also has all of `preferred`;
// failing that the first with `required` alone. -1 if none.
std::int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t typeBits,
                            VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred);

// Memory for these requirements of such a type. kOutOfMemory ("no memory type fits", nothing
// logged) when no type fits; a failed vkAllocateMemory is logged by the Vulkan check. type, when
// given, receives the chosen type.
Status AllocateMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& memory,
                      const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags preferred, VkDeviceMemory* allocation,
                      std::uint32_t* type = nullptr);

}  // namespace game::detail
