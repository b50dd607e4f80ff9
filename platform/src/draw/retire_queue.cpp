#include "retire_queue.h"

#include "refusal.h"
#include "vulkan_check.h"

namespace game::detail {

void RetireQueues::Start(VkDevice device) {
  device_ = device;
  counts_.fill(0);
  latestSlot_ = -1;
  idleSinceWait_ = false;
}

#define GAME_RETIRE_OVERLOAD(Type, member, kindName) \
  void RetireQueues::Retire(Type handle) {           \
    if (handle == VK_NULL_HANDLE) return;            \
    RetiredObject object{};                          \
    object.kind = RetiredKind::kindName;             \
    object.member = handle;                          \
    Push(object);                                    \
  }
GAME_RETIRE_OVERLOAD(VkBuffer, buffer, kBuffer)
GAME_RETIRE_OVERLOAD(VkImage, image, kImage)
GAME_RETIRE_OVERLOAD(VkImageView, view, kImageView)
GAME_RETIRE_OVERLOAD(VkDeviceMemory, memory, kMemory)
GAME_RETIRE_OVERLOAD(VkPipeline, pipeline, kPipeline)
GAME_RETIRE_OVERLOAD(VkShaderModule, module, kShaderModule)
GAME_RETIRE_OVERLOAD(VkDescriptorPool, pool, kDescriptorPool)
#undef GAME_RETIRE_OVERLOAD

void RetireQueues::Push(const RetiredObject& object) {
  if (device_ == VK_NULL_HANDLE) return;
  // Nothing begun since Start, or since the device was last waited for: no frame can use it.
  if (latestSlot_ < 0 || idleSinceWait_) {
    Destroy(object);
    return;
  }
  const auto slot = static_cast<std::uint32_t>(latestSlot_);
  if (counts_[slot] == kRetireQueueCapacity) {
    // Once per deletion spree, not once per full queue: until the next frame begins, every
    // later object goes at once too.
    // Nothing to fail here (the objects go either way): a failed wait is written where it
    // happens, once while the library runs.
    const VkResult idle = vkDeviceWaitIdle(device_);
    if (idle < 0) WarnOnce("retire queue", VulkanCallFailure(idle, "vkDeviceWaitIdle"));
    for (std::uint32_t other = 0; other < kFramesInFlight; ++other) Drain(other);
    idleSinceWait_ = true;
    Destroy(object);
    return;
  }
  queues_[slot][counts_[slot]++] = object;
}

void RetireQueues::Destroy(const RetiredObject& object) {
  switch (object.kind) {
    case RetiredKind::kBuffer:
      vkDestroyBuffer(device_, object.buffer, nullptr);
      break;
    case RetiredKind::kImage:
      vkDestroyImage(device_, object.image, nullptr);
      break;
    case RetiredKind::kImageView:
      vkDestroyImageView(device_, object.view, nullptr);
      break;
    case RetiredKind::kMemory:
      vkFreeMemory(device_, object.memory, nullptr);
      break;
    case RetiredKind::kPipeline:
      vkDestroyPipeline(device_, object.pipeline, nullptr);
      break;
    case RetiredKind::kShaderModule:
      vkDestroyShaderModule(device_, object.module, nullptr);
      break;
    case RetiredKind::kDescriptorPool:
      vkDestroyDescriptorPool(device_, object.pool, nullptr);
      break;
  }
}

void RetireQueues::Drain(std::uint32_t slot) {
  // In push order: views go before their images, buffers and images before their memory.
  for (std::uint32_t i = 0; i < counts_[slot]; ++i) Destroy(queues_[slot][i]);
  counts_[slot] = 0;
}

void RetireQueues::OnFrameBegin(std::uint32_t slot) {
  if (slot >= kFramesInFlight || device_ == VK_NULL_HANDLE) return;
  Drain(slot);
  latestSlot_ = static_cast<std::int32_t>(slot);
  idleSinceWait_ = false;
}

// Needs an idle device, as it does not wait itself. Later retirements destroy at once until a
// frame begins again.
void RetireQueues::DestroyAll() {
  if (device_ == VK_NULL_HANDLE) return;
  for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) Drain(slot);
  latestSlot_ = -1;
}

std::uint32_t RetireQueues::Pending() const {
  std::uint32_t pending = 0;
  for (std::uint32_t count : counts_) pending += count;
  return pending;
}

}  // namespace game::detail
