// The descriptor set layouts and pipeline layout every shader pair shares, and the graphics
// pipelines, one per (vertex module, fragment module) pair over the library's vertex layout,
// built at the first draw that needs them and kept until one of their modules is deleted.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

#include "gpu_context.h"
#include "retire_queue.h"
#include "shader_objects.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxPipelines = 64;

class Pipelines {
 public:
  bool Start(const GpuContext& gpu);  // layouts; false on failure (Stop cleans up)
  void Stop();                        // device idle

  VkDescriptorSetLayout FrameSetLayout() const { return frameSetLayout_; }
  VkDescriptorSetLayout DrawSetLayout() const { return drawSetLayout_; }
  VkPipelineLayout Layout() const { return layout_; }

  // The pipeline of this pair, built on first use with vertex attributes for the locations the
  // vertex shader reads. VK_NULL_HANDLE when the pixel shader reads a location and component the
  // vertex shader does not write with the same type (StagesFit), when building fails (either is
  // logged once for the pair, which is not retried) or when the cache is full.
  VkPipeline Get(const ShaderObject& vertex, const ShaderObject& fragment);

  // A module is going away: retire every pipeline built from it.
  void ForgetModule(VkShaderModule module, RetireQueues& retire);

  std::uint32_t BuiltCount() const;  // pipelines created since Start, for tests

 private:
  struct Entry {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;  // null with used set: building failed
    bool used = false;
  };

  VkPipeline Build(const ShaderObject& vertex, const ShaderObject& fragment);

  GpuContext gpu_{};
  VkDescriptorSetLayout frameSetLayout_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout drawSetLayout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  std::array<Entry, kMaxPipelines> entries_{};
  std::uint32_t built_ = 0;
};

}  // namespace game::detail
