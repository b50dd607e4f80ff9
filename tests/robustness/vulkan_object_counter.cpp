/*
 * Keeps a running tally of live Vulkan objects by standing between the program and the Vulkan
 * loader. Each wrapper finds the next definition of its own name through Next, forwards the call
 * unchanged and moves a counter, up once a create has yielded a handle and down just before a
 * destroy. LiveVulkanObjects copies the tallies into a VulkanCounts, and two such copies can be
 * compared or put into words. The counters are atomics shared by the whole process, so wrappers
 * may run on several threads. Calls through pointers from vkGetDeviceProcAddr do not pass through
 * here.
 */
#include "vulkan_object_counter.h"

#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace game::robust {
namespace {

// Indexed by the value of VulkanKind, so the order must follow the enum. The assertion below
// compares only the lengths: two names swapped would still compile and label each other's counts.
constexpr const char* kKindNames[] = {"instance",
                                      "device",
                                      "device memory",
                                      "buffer",
                                      "image",
                                      "image view",
                                      "sampler",
                                      "shader module",
                                      "pipeline",
                                      "pipeline layout",
                                      "descriptor set layout",
                                      "descriptor pool",
                                      "command pool",
                                      "fence",
                                      "semaphore",
                                      "swapchain"};
static_assert(std::size(kKindNames) == static_cast<std::size_t>(VulkanKind::kCount));

// Signed, because the same type also carries differences, which may be negative.
std::atomic<std::int64_t> gLive[static_cast<int>(VulkanKind::kCount)];

// Relaxed order is enough for a tally: concurrent additions are never lost, but nothing is
// promised about other memory. For an exact reading, threads that create or destroy objects must
// have been joined or otherwise synchronised with first.
void Count(VulkanKind kind, std::int64_t change) {
  gLive[static_cast<int>(kind)].fetch_add(change, std::memory_order_relaxed);
}

// The loader's own entry point of this name: the next definition after the program's.
template <typename Function>
Function Next(const char* name) {
  // RTLD_NEXT starts the search after the object that holds this code. An ordinary lookup by name
  // could return the wrapper itself, which would then call itself without end.
  void* address = dlsym(RTLD_NEXT, name);
  if (address == nullptr) {
    std::fprintf(stderr, "vulkan_object_counter: no %s after the program's\n", name);
    std::abort();
  }
  // Nothing checks that Function matches the name looked up, so each caller must pair the PFN_
  // type with the same entry point.
  return reinterpret_cast<Function>(address);
}

}  // namespace

// Only grows, so the waits within a stretch of code are the difference of two readings.
std::atomic<std::int64_t> gDeviceWaits{0};

// Kinds can cancel out: one buffer more and one image less give 0. Use operator== to learn whether
// two states agree kind by kind.
std::int64_t VulkanCounts::Total() const {
  std::int64_t total = 0;
  for (std::int64_t count : live) total += count;
  return total;
}

// Each kind is read on its own, so the copy is no single instant if other threads create or
// destroy objects meanwhile.
VulkanCounts LiveVulkanObjects() {
  VulkanCounts counts;
  for (int kind = 0; kind < static_cast<int>(VulkanKind::kCount); ++kind) {
    counts.live[static_cast<std::size_t>(kind)] = gLive[kind].load(std::memory_order_relaxed);
  }
  return counts;
}

std::string Describe(const VulkanCounts& counts) {
  std::string text;
  for (std::size_t kind = 0; kind < counts.live.size(); ++kind) {
    if (counts.live[kind] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(kKindNames[kind]) + " " + std::to_string(counts.live[kind]);
  }
  return text.empty() ? "none" : text;
}

// Positive numbers are objects gained since `before`, negative ones objects lost. From buffer 3,
// fence 2 to buffer 5, fence 1 the text is "buffer 2, fence -1"; equal counts give "none".
std::string DescribeDifference(const VulkanCounts& before, const VulkanCounts& after) {
  VulkanCounts difference;
  for (std::size_t kind = 0; kind < before.live.size(); ++kind) {
    difference.live[kind] = after.live[kind] - before.live[kind];
  }
  return Describe(difference);
}

std::int64_t DeviceWaits() { return gDeviceWaits.load(std::memory_order_relaxed); }

}  // namespace game::robust

using game::robust::Count;
using game::robust::Next;
using game::robust::VulkanKind;

extern "C" {

// Objects a device creates one at a time: vkCreate<Type>(device, info, allocator, out) and
// vkDestroy<Type>(device, object, allocator).
#define GAME_COUNT_DEVICE_OBJECT(Type, InfoType, kind)                                  \
  VKAPI_ATTR VkResult VKAPI_CALL vkCreate##Type(VkDevice device, const InfoType* info,  \
                                                const VkAllocationCallbacks* allocator, \
                                                Vk##Type* object) {                     \
    static const auto next = Next<PFN_vkCreate##Type>("vkCreate" #Type);                \
    const VkResult result = next(device, info, allocator, object);                      \
    if (result == VK_SUCCESS) Count(VulkanKind::kind, 1);                               \
    return result;                                                                      \
  }                                                                                     \
  VKAPI_ATTR void VKAPI_CALL vkDestroy##Type(VkDevice device, Vk##Type object,          \
                                             const VkAllocationCallbacks* allocator) {  \
    static const auto next = Next<PFN_vkDestroy##Type>("vkDestroy" #Type);              \
    if (object != VK_NULL_HANDLE) Count(VulkanKind::kind, -1);                          \
    next(device, object, allocator);                                                    \
  }

// Each line defines a create and destroy pair. Type is pasted into the names, so Buffer yields
// vkCreateBuffer, VkBuffer and PFN_vkCreateBuffer; the kind is passed separately because the two
// can differ, as with SwapchainKHR and kSwapchain. Images owned by a swapchain are not made by
// vkCreateImage and so do not count as images.
GAME_COUNT_DEVICE_OBJECT(Buffer, VkBufferCreateInfo, kBuffer)
GAME_COUNT_DEVICE_OBJECT(Image, VkImageCreateInfo, kImage)
GAME_COUNT_DEVICE_OBJECT(ImageView, VkImageViewCreateInfo, kImageView)
GAME_COUNT_DEVICE_OBJECT(Sampler, VkSamplerCreateInfo, kSampler)
GAME_COUNT_DEVICE_OBJECT(ShaderModule, VkShaderModuleCreateInfo, kShaderModule)
GAME_COUNT_DEVICE_OBJECT(PipelineLayout, VkPipelineLayoutCreateInfo, kPipelineLayout)
GAME_COUNT_DEVICE_OBJECT(DescriptorSetLayout, VkDescriptorSetLayoutCreateInfo, kDescriptorSetLayout)
GAME_COUNT_DEVICE_OBJECT(DescriptorPool, VkDescriptorPoolCreateInfo, kDescriptorPool)
GAME_COUNT_DEVICE_OBJECT(CommandPool, VkCommandPoolCreateInfo, kCommandPool)
GAME_COUNT_DEVICE_OBJECT(Fence, VkFenceCreateInfo, kFence)
GAME_COUNT_DEVICE_OBJECT(Semaphore, VkSemaphoreCreateInfo, kSemaphore)
GAME_COUNT_DEVICE_OBJECT(SwapchainKHR, VkSwapchainCreateInfoKHR, kSwapchain)
#undef GAME_COUNT_DEVICE_OBJECT

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                                const VkAllocationCallbacks* allocator,
                                                VkDeviceMemory* memory) {
  // Looked up on the first call only; the language makes this initialisation run once even if
  // several threads arrive together.
  static const auto next = Next<PFN_vkAllocateMemory>("vkAllocateMemory");
  const VkResult result = next(device, info, allocator, memory);
  // A failed allocation leaves nothing to free, so counting it would look like memory never given
  // back.
  if (result == VK_SUCCESS) Count(VulkanKind::kDeviceMemory, 1);
  return result;
}

VKAPI_ATTR void VKAPI_CALL vkFreeMemory(VkDevice device, VkDeviceMemory memory,
                                        const VkAllocationCallbacks* allocator) {
  static const auto next = Next<PFN_vkFreeMemory>("vkFreeMemory");
  // Freeing a null handle is allowed and does nothing, so it must not lower the tally.
  if (memory != VK_NULL_HANDLE) Count(VulkanKind::kDeviceMemory, -1);
  next(device, memory, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache,
                                                         uint32_t count,
                                                         const VkGraphicsPipelineCreateInfo* infos,
                                                         const VkAllocationCallbacks* allocator,
                                                         VkPipeline* pipelines) {
  static const auto next = Next<PFN_vkCreateGraphicsPipelines>("vkCreateGraphicsPipelines");
  const VkResult result = next(device, cache, count, infos, allocator, pipelines);
  // On failure the driver leaves VK_NULL_HANDLE in the places it could not fill; the others are
  // live and must be destroyed like any pipeline.
  for (uint32_t i = 0; i < count; ++i) {
    // Counted by handle and not by result: if one of three comes back null, 2 are added even
    // though the call reports an error.
    if (pipelines[i] != VK_NULL_HANDLE) Count(VulkanKind::kPipeline, 1);
  }
  return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyPipeline(VkDevice device, VkPipeline pipeline,
                                             const VkAllocationCallbacks* allocator) {
  static const auto next = Next<PFN_vkDestroyPipeline>("vkDestroyPipeline");
  // Pipelines are created in batches but destroyed singly, so a batch of three needs three of
  // these calls to bring the tally back.
  if (pipeline != VK_NULL_HANDLE) Count(VulkanKind::kPipeline, -1);
  next(device, pipeline, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateInstance(const VkInstanceCreateInfo* info,
                                                const VkAllocationCallbacks* allocator,
                                                VkInstance* instance) {
  static const auto next = Next<PFN_vkCreateInstance>("vkCreateInstance");
  const VkResult result = next(info, allocator, instance);
  if (result == VK_SUCCESS) Count(VulkanKind::kInstance, 1);
  return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyInstance(VkInstance instance,
                                             const VkAllocationCallbacks* allocator) {
  static const auto next = Next<PFN_vkDestroyInstance>("vkDestroyInstance");
  if (instance != VK_NULL_HANDLE) Count(VulkanKind::kInstance, -1);
  next(instance, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDevice(VkPhysicalDevice physicalDevice,
                                              const VkDeviceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator,
                                              VkDevice* device) {
  static const auto next = Next<PFN_vkCreateDevice>("vkCreateDevice");
  const VkResult result = next(physicalDevice, info, allocator, device);
  if (result == VK_SUCCESS) Count(VulkanKind::kDevice, 1);
  return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyDevice(VkDevice device,
                                           const VkAllocationCallbacks* allocator) {
  static const auto next = Next<PFN_vkDestroyDevice>("vkDestroyDevice");
  // Only the device's own tally falls. A buffer or fence that was never destroyed keeps its count
  // and still shows after the device is gone.
  if (device != VK_NULL_HANDLE) Count(VulkanKind::kDevice, -1);
  next(device, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkDeviceWaitIdle(VkDevice device) {
  static const auto next = Next<PFN_vkDeviceWaitIdle>("vkDeviceWaitIdle");
  // Counted before the call is forwarded, so waits that fail or are still blocking are included.
  game::robust::gDeviceWaits.fetch_add(1, std::memory_order_relaxed);
  return next(device);
}

}  // extern "C"
