// Live Vulkan objects of this process, by kind. The test programs that link
// vulkan_object_counter.cpp define the vkCreate* and vkDestroy* entry points the library calls;
// being part of the program, they take precedence over the loader's, count, and pass each call on
// to the loader (dlsym RTLD_NEXT); vkDeviceWaitIdle is counted the same way. The library itself is
// not changed and knows nothing of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace game::robust {

enum class VulkanKind : int {
  kInstance,
  kDevice,
  kDeviceMemory,
  kBuffer,
  kImage,
  kImageView,
  kSampler,
  kShaderModule,
  kPipeline,
  kPipelineLayout,
  kDescriptorSetLayout,
  kDescriptorPool,
  kCommandPool,
  kFence,
  kSemaphore,
  kSwapchain,
  kCount
};

struct VulkanCounts {
  std::array<std::int64_t, static_cast<int>(VulkanKind::kCount)> live{};

  std::int64_t operator[](VulkanKind kind) const { return live[static_cast<int>(kind)]; }
  std::int64_t Total() const;
  bool operator==(const VulkanCounts& other) const = default;
};

VulkanCounts LiveVulkanObjects();  // created minus destroyed, per kind, since the process began
std::string Describe(const VulkanCounts& counts);  // "buffer 3, image 2, ..." (non-zero kinds)
std::string DescribeDifference(const VulkanCounts& before, const VulkanCounts& after);

std::int64_t DeviceWaits();  // vkDeviceWaitIdle calls since the process began

}  // namespace game::robust
