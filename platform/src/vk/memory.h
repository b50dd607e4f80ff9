// Device memory types and allocations: the one place that picks a memory type.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "status.h"

namespace game::detail {

// Which memory a device is taken to have. kDeviceOffered: its memory types as it reports them.
// kDiscrete (LIGHTING_DEMO_DEVICE_PROFILE=discrete): as a discrete GPU has them, whatever the
// device is; no type is both device-local and host-visible. A request for host-visible memory
// sees each type without DEVICE_LOCAL (system memory), any other request sees it without the
// host bits (memory the host cannot reach), so images and static buffers go through staging
// copies even on lavapipe, whose one memory type has every bit.
enum class MemoryProfile { kDeviceOffered, kDiscrete };

// Set once by the device's creation, before any allocation; read by every choice below.
void SetMemoryProfile(MemoryProfile profile);
MemoryProfile CurrentMemoryProfile();

// The properties memory type index is taken to have for a request with `required`.
VkMemoryPropertyFlags MemoryTypeFlags(const VkPhysicalDeviceMemoryProperties& memory,
                                      std::uint32_t index, VkMemoryPropertyFlags required);

// The first memory type among typeBits with all of `required` that also has all of `preferred`;
// failing that the first with `required` alone. -1 if none.
std::int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& memory, std::uint32_t typeBits,
                            VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred);

// Memory for these requirements of such a type. kOutOfMemory ("no memory type fits", nothing
// logged) when no type fits; a failed vkAllocateMemory is logged by the Vulkan check. type, when
// given, receives the chosen type (whose properties are MemoryTypeFlags(memory, type, required)).
Status AllocateMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& memory,
                      const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags preferred, VkDeviceMemory* allocation,
                      std::uint32_t* type = nullptr);

}  // namespace game::detail
