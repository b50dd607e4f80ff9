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
  std::uint64_t handle = 0;  // the non-dispatchable handle's value
};

class RetireQueues {
 public:
  void Start(VkDevice device);
  // Destroys now when no frame has begun yet; when the latest slot's queue is full, waits for
  // the device once (outside the frame loop: deletion is never a per-frame call) and drains.
  void Retire(VkBuffer buffer) {
    Push(RetiredKind::kBuffer, reinterpret_cast<std::uint64_t>(buffer));
  }
  void Retire(VkImage image) { Push(RetiredKind::kImage, reinterpret_cast<std::uint64_t>(image)); }
  void Retire(VkImageView view) {
    Push(RetiredKind::kImageView, reinterpret_cast<std::uint64_t>(view));
  }
  void Retire(VkDeviceMemory memory) {
    Push(RetiredKind::kMemory, reinterpret_cast<std::uint64_t>(memory));
  }
  void Retire(VkPipeline pipeline) {
    Push(RetiredKind::kPipeline, reinterpret_cast<std::uint64_t>(pipeline));
  }
  void Retire(VkShaderModule module) {
    Push(RetiredKind::kShaderModule, reinterpret_cast<std::uint64_t>(module));
  }
  void Retire(VkDescriptorPool pool) {
    Push(RetiredKind::kDescriptorPool, reinterpret_cast<std::uint64_t>(pool));
  }

  void OnFrameBegin(std::uint32_t slot);  // destroys what this slot's queue holds
  void DestroyAll();                      // device idle: everything, every slot
  std::uint32_t Pending() const;

 private:
  void Push(RetiredKind kind, std::uint64_t handle);
  void Destroy(const RetiredObject& object);
  void Drain(std::uint32_t slot);

  VkDevice device_ = VK_NULL_HANDLE;
  std::array<std::array<RetiredObject, kRetireQueueCapacity>, kFramesInFlight> queues_{};
  std::array<std::uint32_t, kFramesInFlight> counts_{};
  std::int32_t latestSlot_ = -1;  // -1: no frame begun since Start
};

}  // namespace game::detail
