/*
 * Creates a Vulkan buffer with its own memory allocation, and maps it when host-visible memory is
 * required. CreateBuffer goes through create, allocate, bind and map in that order, and a failure
 * on the way hands the half-built GpuBuffer to DestroyBuffer, which skips null handles.
 */
#include "buffers.h"

#include "memory.h"
#include "vulkan_check.h"

namespace game::detail {

Status CreateBuffer(const GpuContext& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                    VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                    GpuBuffer& out) {
  out = GpuBuffer{};
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult result = vkCreateBuffer(gpu.device, &info, nullptr, &out.buffer);
  // Only negative VkResult values are errors; positive ones are success codes.
  if (result < 0) {
    out = GpuBuffer{};
    return VulkanCallFailure(result, "vkCreateBuffer");
  }
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(gpu.device, out.buffer, &requirements);
  std::uint32_t type = 0;
  Status status = AllocateMemory(gpu.device, gpu.memoryProperties, requirements, required,
                                 preferred, &out.memory, &type);
  if (!status.Ok()) {
    DestroyBuffer(gpu.device, out);
    return status;
  }
  out.memoryFlags = MemoryTypeFlags(gpu.memoryProperties, type, required);
  result = vkBindBufferMemory(gpu.device, out.buffer, out.memory, 0);
  if (result < 0) {
    DestroyBuffer(gpu.device, out);
    return VulkanCallFailure(result, "vkBindBufferMemory");
  }
  out.size = size;
  // Decided by what was required, not by the type obtained: a buffer that merely landed in
  // host-visible memory keeps mapped null.
  if ((required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
    result = vkMapMemory(gpu.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
    if (result < 0) {
      out.mapped = nullptr;
      DestroyBuffer(gpu.device, out);
      return VulkanCallFailure(result, "vkMapMemory");
    }
  }
  return Success();
}

// Coherent memory makes CPU writes visible without explicit flushes. Device-local is only a
// preference.
Status CreateMappedBuffer(const GpuContext& gpu, VkDeviceSize size, VkBufferUsageFlags usage,
                          GpuBuffer& out) {
  return CreateBuffer(gpu, size, usage,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, out);
}

// The device must have finished with the buffer. Freeing the memory also ends its mapping, and the
// reset makes a second call harmless.
void DestroyBuffer(VkDevice device, GpuBuffer& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer.buffer, nullptr);
  if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(device, buffer.memory, nullptr);
  buffer = GpuBuffer{};
}

}  // namespace game::detail
