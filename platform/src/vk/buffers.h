// Buffers with their own memory: created, optionally mapped for their whole life, destroyed.
#pragma once

#include <vulkan/vulkan.h>

#include "gpu_context.h"
#include "status.h"

namespace game::detail {

struct GpuBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;  // set for host-visible buffers, mapped for their whole life
  VkDeviceSize size = 0;
  VkMemoryPropertyFlags memoryFlags = 0;  // the properties of the memory type it got
};

// A buffer in memory with all of `required`, preferring `preferred` too (FindMemoryType); mapped
// when `required` is host-visible. On failure nothing is left behind: kOutOfMemory when no memory
// type fits (not logged), kVulkanFailed when a call failed (logged by the Vulkan check).
Status CreateBuffer(const GpuContext& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                    VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                    GpuBuffer& out);

// A host-visible, coherent buffer, mapped, device-local where the device has such memory.
Status CreateMappedBuffer(const GpuContext& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                          GpuBuffer& out);

void DestroyBuffer(VkDevice device, GpuBuffer& buffer);  // safe on an empty or partial buffer

}  // namespace game::detail
