// Per-frame uniform data and the recording of model draws. The FrameBlock and the DrawBlocks live
// in persistently mapped rings, one slice per frame slot, bound with dynamic offsets: nothing is
// allocated, created or waited for while a frame is drawn.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "camera.h"
#include "gpu_buffers.h"
#include "gpu_context.h"
#include "lights.h"
#include "model_objects.h"
#include "pipelines.h"
#include "shader_interface.h"
#include "status.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxFrameBlocksPerFrame = 64;  // light/camera changes between draws
inline constexpr std::uint32_t kMaxDrawsPerFrame = 4096;      // primitive draws per frame

class FrameRings {
 public:
  Status Start(const GpuContext& gpu, VkDescriptorSetLayout frameSetLayout);
  void Stop();
  void OnFrameBegin(std::uint32_t slot);

  // The dynamic offset of a FrameBlock holding the current lights and camera: the one already
  // written in this frame if neither changed since, otherwise a new one. false when the frame's
  // slice is full.
  bool CurrentFrameBlock(std::uint32_t slot, const LightStore& lights, const Camera& camera,
                         std::uint32_t& offset);

  // Room for count DrawBlocks in this frame: the first one's dynamic offset and its mapped
  // address (the rest follow at DrawBlockStride()). false when the frame's slice is too full.
  bool ReserveDrawBlocks(std::uint32_t slot, std::uint32_t count, std::uint32_t& firstOffset,
                         unsigned char*& firstBlock);

  VkDescriptorSet FrameSet() const { return frameSet_; }
  VkBuffer DrawBlockRing() const { return drawRing_.buffer; }
  std::uint32_t DrawBlockStride() const { return drawStride_; }

  // The FrameBlock that the latest draw bound, as the shaders read it (tests).
  const FrameBlock* LatestFrameBlock() const { return latest_; }
  // The first DrawBlock of the latest reservation, where the latest draw wrote (tests).
  const unsigned char* LatestDrawBlocks() const { return latestDraws_; }

 private:
  struct SlotState {
    std::uint32_t frameBlocksUsed = 0;
    std::uint32_t drawBlocksUsed = 0;
    std::uint64_t lightVersion = 0;  // of the latest FrameBlock written in this frame
    std::uint64_t cameraVersion = 0;
    std::uint32_t latestOffset = 0;
  };

  GpuContext gpu_{};
  GpuBuffer frameRing_;
  GpuBuffer drawRing_;
  std::uint32_t frameStride_ = 0;
  std::uint32_t drawStride_ = 0;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkDescriptorSet frameSet_ = VK_NULL_HANDLE;
  SlotState slots_[kFramesInFlight]{};
  const FrameBlock* latest_ = nullptr;
  const unsigned char* latestDraws_ = nullptr;
};

// Records the draw of every primitive of the model, each with the pipeline of its variant
// (pipelines[v] must be valid for every variant the model uses). kNoRoom (nothing recorded)
// when the frame has no room left for its DrawBlocks or FrameBlock.
Status RecordModelDraw(const FrameRecording& frame,
                       const VkPipeline (&pipelines)[kPipelineVariantCount],
                       VkPipelineLayout layout, FrameRings& rings, const LightStore& lights,
                       const Camera& camera, const ModelObject& model);

}  // namespace game::detail
