// The descriptor set layouts and pipeline layout every shader pair shares, and the graphics
// pipelines, one per (vertex module, fragment module, variant) over the library's vertex layout,
// built at the first draw that needs them and kept until one of their modules is deleted. The
// variants are the fixed-function states materials ask for: culling, blending and depth writes.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <thread>

#include "gpu_context.h"
#include "retire_queue.h"
#include "shader_objects.h"
#include "status.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxPipelines = 64;

// Variant bits: a double-sided material draws without culling; a blended one blends over what
// is behind and keeps the depth test but writes no depth.
inline constexpr std::uint32_t kPipelineDoubleSided = 1;
inline constexpr std::uint32_t kPipelineBlended = 2;
inline constexpr std::uint32_t kPipelineLines = 4;  // a line list (glTF's line modes), 1 pixel wide
// A point list (glTF's POINTS), 1 pixel: the vertex stage must write gl_PointSize.
inline constexpr std::uint32_t kPipelinePoints = 8;
inline constexpr std::uint32_t kPipelineVariantCount = 16;

// Why a pair has no pipeline in a variant, kept with the pair: the subject of its line (the
// pair's two files, or the vertex shader's file where that alone is at fault) and the status.
struct PipelineRefusal {
  char subject[kPairSubjectBytes] = {};
  Status status;
};

// What Get hands back: the pipeline, or (pipeline null) the refusal kept with the pair, or
// (both null) no room in the cache for the pair. firstRefusal is true the first time a kept
// refusal is handed out: the caller writes its line then, and only then.
struct PipelineLookup {
  VkPipeline pipeline = VK_NULL_HANDLE;
  const PipelineRefusal* refusal = nullptr;
  bool firstRefusal = false;
};

class Pipelines {
 public:
  Status Start(const GpuContext& gpu);  // layouts; a failure is cleaned up by Stop
  void Stop();                          // device idle

  VkDescriptorSetLayout FrameSetLayout() const { return frameSetLayout_; }
  VkDescriptorSetLayout DrawSetLayout() const { return drawSetLayout_; }
  VkPipelineLayout Layout() const { return layout_; }

  // The pipeline of this pair, built on first use with vertex attributes for the locations the
  // vertex shader reads, in one of the material variants. No pipeline when the two stages do not
  // fit (StagesFit: a pixel input the vertex shader does not write with the same type), when a
  // points variant's vertex stage writes no point size, or when building fails: the refusal is
  // kept with the pair, which is not retried; or when the cache is full. Logs nothing. The
  // refusal's detail is allocated once, when the pair is first refused.
  PipelineLookup Get(const ShaderObject& vertex, const ShaderObject& fragment,
                     std::uint32_t variant = 0);

  // Starts building the pipeline of this pair (variant 0: one-sided, opaque, what most materials
  // draw with) on a worker thread, while the caller goes on with work that does not touch the
  // pipelines (a model load); FinishPrebuild waits for it and keeps the pipeline for Get. Nothing
  // is started when it is built already, when the table is full, or when the pair does not fit
  // (Get reports that at its first draw, as ever).
  void StartPrebuild(const ShaderObject& vertex, const ShaderObject& fragment);
  void FinishPrebuild();  // joins the worker; no thread of it is left running

  // A module is going away: retire every pipeline built from it.
  void ForgetModule(VkShaderModule module, RetireQueues& retire);

 private:
  struct Entry {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    std::uint32_t variant = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;  // null with used set: refused
    bool used = false;
    bool refusalHandedOut = false;  // Get has handed the refusal out once
    PipelineRefusal refusal;
  };

  // Logs nothing: the caller (or, for a worker's build, the first draw) reports the result.
  VkResult Build(const ShaderObject& vertex, const ShaderObject& fragment, std::uint32_t variant,
                 VkPipeline& out) const;

  GpuContext gpu_{};
  VkDescriptorSetLayout frameSetLayout_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout drawSetLayout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  std::array<Entry, kMaxPipelines> entries_{};
  std::thread prebuild_;
  ShaderObject prebuildVertex_;
  ShaderObject prebuildFragment_;
  VkPipeline prebuilt_ = VK_NULL_HANDLE;
};

}  // namespace game::detail
