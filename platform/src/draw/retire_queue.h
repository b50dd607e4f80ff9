// Deferred destruction of Vulkan objects that a frame still in flight may use. Each frame slot has
// a fixed-size queue; objects retired while a slot's frame was the latest begun are destroyed
// when that slot begins again (its fence has signalled, and so has every earlier frame's).
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

#include "gpu_context.h"

namespace game::detail {

inline constexpr std::uint32_t kRetireQueueCapacity = 512;

enum class RetiredKind : std::uint8_t {
  kBuffer,
  kImage,
  kImageView,
  kMemory,
  kPipeline,
  kShaderModule,
  kDescriptorPool,
};

struct RetiredObject {
  RetiredKind kind = RetiredKind::kBuffer;
  union {
    VkBuffer buffer;
    VkImage image;
    VkImageView view;
    VkDeviceMemory memory;
    VkPipeline pipeline;
    VkShaderModule module;
    VkDescriptorPool pool;
  };
};

class RetireQueues {
 public:
  void Start(VkDevice device);

  // Each destroys at once when no frame has begun since Start; when the latest slot's queue is
  // full, waits for the device once (deletion is never a per-frame call), drains every queue, and
  // destroys at once from then until the next frame begins. Null handles are ignored.
  void Retire(VkBuffer buffer);
  void Retire(VkImage image);
  void Retire(VkImageView view);
  void Retire(VkDeviceMemory memory);
  void Retire(VkPipeline pipeline);
  void Retire(VkShaderModule module);
  void Retire(VkDescriptorPool pool);

  void OnFrameBegin(std::uint32_t slot);  // destroys what this slot's queue holds
  void DestroyAll();                      // device idle: everything, every slot
  std::uint32_t Pending() const;

 private:
  void Push(const RetiredObject& object);
  void Destroy(const RetiredObject& object);
  void Drain(std::uint32_t slot);

  VkDevice device_ = VK_NULL_HANDLE;
  std::array<std::array<RetiredObject, kRetireQueueCapacity>, kFramesInFlight> queues_{};
  std::array<std::uint32_t, kFramesInFlight> counts_{};
  std::int32_t latestSlot_ = -1;  // -1: no frame begun since Start
  bool idleSinceWait_ = false;    // waited for the device, and no frame begun since
};

}  // namespace game::detail
