/*
 * Places per-frame uniform data in two persistently mapped rings and records model draws that read
 * it. Each frame slot owns a fixed slice of both rings, and counters per slot hand out blocks from
 * the start of its slice. A draw first gets a frame block for the current lights and camera, then
 * reserves one draw block per primitive, and only then records commands that point at those blocks
 * through dynamic offsets. OnFrameBegin must run for a slot before its draws, once the GPU has
 * finished that slot's previous frame, because the slice is then written again from its start.
 */
#include "renderer.h"

#include <cstring>

#include "model_loader.h"
#include "vulkan_check.h"

namespace game::detail {

// The loader refuses a model with more primitives than this, so one model always fits a frame.
static_assert(kMaxDrawsPerFrame >= kMaxModelPrimitives);
namespace {

// Rounds by integer division, so the alignment need not be a power of two. With alignment 64, size
// 200 gives 263 / 64 = 4, so 256, and size 256 stays 256. An alignment of 0 counts as 1, which
// avoids dividing by zero.
std::uint32_t AlignUp(std::uint32_t size, VkDeviceSize alignment) {
  const auto a = static_cast<std::uint32_t>(alignment == 0 ? 1 : alignment);
  return (size + a - 1) / a * a;
}

}  // namespace

Status FrameRings::Start(const GpuContext& gpu, VkDescriptorSetLayout frameSetLayout) {
  // Set before anything can fail: Stop does nothing while the device is null, so an early return
  // below still leaves it able to release what was created.
  gpu_ = gpu;
  for (SlotState& slot : slots_) slot = SlotState{};
  latest_ = nullptr;
  latestDraws_ = nullptr;
  const VkDeviceSize alignment = gpu.properties.limits.minUniformBufferOffsetAlignment;
  // Vulkan requires dynamic uniform offsets to be multiples of this alignment, so blocks sit one
  // rounded stride apart instead of sizeof apart.
  frameStride_ = AlignUp(sizeof(FrameBlock), alignment);
  drawStride_ = AlignUp(sizeof(DrawBlock), alignment);
  GAME_RETURN_IF_FAILED(CreateMappedBuffer(
      gpu, VkDeviceSize{frameStride_} * kMaxFrameBlocksPerFrame * kFramesInFlight,
      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, frameRing_));
  GAME_RETURN_IF_FAILED(
      CreateMappedBuffer(gpu, VkDeviceSize{drawStride_} * kMaxDrawsPerFrame * kFramesInFlight,
                         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, drawRing_));
  // Not cleared: a frame binds only the blocks it has just written, and on a CPU driver every
  // page touched here would stay resident for the whole run (1.3 MB for the draw capacity).

  VkDescriptorPoolSize size{};
  size.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  size.descriptorCount = 1;
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.maxSets = 1;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &size;
  GAME_VK_RETURN_IF_FAILED(vkCreateDescriptorPool(gpu.device, &poolInfo, nullptr, &pool_));
  VkDescriptorSetAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocateInfo.descriptorPool = pool_;
  allocateInfo.descriptorSetCount = 1;
  allocateInfo.pSetLayouts = &frameSetLayout;
  GAME_VK_RETURN_IF_FAILED(vkAllocateDescriptorSets(gpu.device, &allocateInfo, &frameSet_));
  // The range covers one block, not the ring. The dynamic offset given at bind time is added to
  // offset 0, so this single set serves every slot and needs no later update.
  VkDescriptorBufferInfo bufferInfo{};
  bufferInfo.buffer = frameRing_.buffer;
  bufferInfo.offset = 0;
  bufferInfo.range = sizeof(FrameBlock);
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = frameSet_;
  write.dstBinding = kFrameBlockBinding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  write.pBufferInfo = &bufferInfo;
  vkUpdateDescriptorSets(gpu.device, 1, &write, 0, nullptr);
  return Success();
}

// Objects are destroyed at once, so the GPU must be done with them. Destroying the pool also frees
// frameSet_. Clearing gpu_ last makes a second call return at the first line.
void FrameRings::Stop() {
  if (gpu_.device == VK_NULL_HANDLE) return;
  if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(gpu_.device, pool_, nullptr);
  pool_ = VK_NULL_HANDLE;
  frameSet_ = VK_NULL_HANDLE;
  DestroyBuffer(gpu_.device, frameRing_);
  DestroyBuffer(gpu_.device, drawRing_);
  latest_ = nullptr;
  latestDraws_ = nullptr;
  gpu_ = GpuContext{};
}

void FrameRings::OnFrameBegin(std::uint32_t slot) {
  if (slot < kFramesInFlight) slots_[slot] = SlotState{};
}

// Only the slot's latest block is compared, through the version numbers of lights and camera. A
// new block goes after the used ones: slot 1 with 2 blocks used gives (1 * 64 + 2) = 66 strides.
bool FrameRings::CurrentFrameBlock(std::uint32_t slot, const LightStore& lights,
                                   const Camera& camera, std::uint32_t& offset) {
  if (slot >= kFramesInFlight || frameRing_.mapped == nullptr) return false;
  SlotState& state = slots_[slot];
  // The count is tested first because a reset slot holds versions of 0, which could match without
  // any block having been written in this frame.
  if (state.frameBlocksUsed > 0 && state.lightVersion == lights.Version() &&
      state.cameraVersion == camera.Version()) {
    offset = state.latestOffset;
    latest_ = reinterpret_cast<const FrameBlock*>(static_cast<unsigned char*>(frameRing_.mapped) +
                                                  offset);
    return true;
  }
  // Checked after the reuse path, so a full slice still serves draws whose lights and camera are
  // unchanged.
  if (state.frameBlocksUsed == kMaxFrameBlocksPerFrame) return false;
  offset = (slot * kMaxFrameBlocksPerFrame + state.frameBlocksUsed) * frameStride_;
  auto* block =
      reinterpret_cast<FrameBlock*>(static_cast<unsigned char*>(frameRing_.mapped) + offset);
  const CameraState& view = camera.State();
  std::memcpy(block->view, view.view, sizeof(block->view));
  std::memcpy(block->projection, view.projection, sizeof(block->projection));
  block->eyePosition[0] = view.eye.x;
  block->eyePosition[1] = view.eye.y;
  block->eyePosition[2] = view.eye.z;
  block->eyePosition[3] = 1.0F;
  const std::uint32_t count = lights.WriteShaderLights(block->lights);
  block->lightCount[0] = static_cast<std::int32_t>(count);
  block->lightCount[1] = block->lightCount[2] = block->lightCount[3] = 0;
  ++state.frameBlocksUsed;
  state.lightVersion = lights.Version();
  state.cameraVersion = camera.Version();
  state.latestOffset = offset;
  latest_ = block;
  return true;
}

// The blocks of one reservation are contiguous, and firstOffset and firstBlock name the same place
// for the GPU and the CPU.
bool FrameRings::ReserveDrawBlocks(std::uint32_t slot, std::uint32_t count,
                                   std::uint32_t& firstOffset, unsigned char*& firstBlock) {
  if (slot >= kFramesInFlight || drawRing_.mapped == nullptr) return false;
  SlotState& state = slots_[slot];
  // Compared by subtraction so that a huge count cannot overflow a sum; drawBlocksUsed never
  // exceeds the maximum, so the difference cannot wrap. With 4000 used, 96 still fits and 97 is
  // refused with nothing reserved.
  if (count > kMaxDrawsPerFrame - state.drawBlocksUsed) return false;
  firstOffset = (slot * kMaxDrawsPerFrame + state.drawBlocksUsed) * drawStride_;
  firstBlock = static_cast<unsigned char*>(drawRing_.mapped) + firstOffset;
  latestDraws_ = firstBlock;
  state.drawBlocksUsed += count;
  return true;
}

Status RecordModelDraw(const FrameRecording& frame,
                       const VkPipeline (&pipelines)[kPipelineVariantCount],
                       VkPipelineLayout layout, FrameRings& rings, const LightStore& lights,
                       const Camera& camera, const ModelObject& model) {
  std::uint32_t frameOffset = 0;
  std::uint32_t drawOffset = 0;
  unsigned char* drawBlocks = nullptr;
  const auto primitiveCount = static_cast<std::uint32_t>(model.primitives.size());
  // Both reservations come before the first command, so a refusal records nothing. If only the
  // second fails, the frame block stays counted and a later draw with the same lights and camera
  // can reuse it.
  if (!rings.CurrentFrameBlock(frame.slot, lights, camera, frameOffset) ||
      !rings.ReserveDrawBlocks(frame.slot, primitiveCount, drawOffset, drawBlocks)) {
    return Failure(Reason::kNoRoom);  // no detail: nothing is allocated on the frame path
  }

  const VkCommandBuffer commands = frame.commandBuffer;
  VkViewport viewport{};
  viewport.width = static_cast<float>(frame.extent.width);
  viewport.height = static_cast<float>(frame.extent.height);
  viewport.maxDepth = 1.0F;
  vkCmdSetViewport(commands, 0, 1, &viewport);
  VkRect2D scissor{};
  scissor.extent = frame.extent;
  vkCmdSetScissor(commands, 0, 1, &scissor);
  VkBuffer vertexBuffer = model.vertices.buffer;
  VkDeviceSize vertexOffset = 0;
  if (model.pose && model.pose->slotBytes != 0) {
    // The slot's copy, refreshed when the pose changed since the slot last drew the model (the
    // slot's previous frame has finished: its fence was waited for when this frame began).
    ModelPose& pose = *model.pose;
    vertexBuffer = pose.slots.buffer;
    vertexOffset = frame.slot * pose.slotBytes;
    // Versions are kept per slot because each slot has its own copy: after one pose change, each
    // slot copies the vertices at its own next draw, and an unchanged pose costs no copy.
    if (pose.slotVersion[frame.slot] != pose.version) {
      std::memcpy(static_cast<unsigned char*>(pose.slots.mapped) + vertexOffset, pose.posed.data(),
                  pose.slotBytes);
      pose.slotVersion[frame.slot] = pose.version;
    }
  }
  vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer, &vertexOffset);
  vkCmdBindIndexBuffer(commands, model.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
  const VkDescriptorSet frameSet = rings.FrameSet();
  vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, kFrameSet, 1,
                          &frameSet, 1, &frameOffset);

  // Pipelines share the layout, so the bound sets stay valid across the switches.
  std::uint32_t boundVariant = kPipelineVariantCount;
  for (std::uint32_t i = 0; i < primitiveCount; ++i) {
    const PrimitiveDraw& primitive = model.primitives[i];
    // boundVariant starts at 16, one past the last valid variant, so the first primitive binds a
    // pipeline. Later ones bind only on a change, so neighbours of equal variant share one bind.
    if (primitive.variant != boundVariant) {
      boundVariant = primitive.variant;
      vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[boundVariant]);
    }
    // The material's block is copied whole and the world matrix written over it afterwards; in the
    // other order the copy would overwrite the matrix.
    auto* block =
        reinterpret_cast<DrawBlock*>(drawBlocks + std::size_t{i} * rings.DrawBlockStride());
    *block = model.materialBlocks[primitive.material];
    std::uint32_t firstIndex = primitive.firstIndex;
    // A negative instance means the primitive has no transform of its own, so the model's matrix
    // is used directly.
    if (primitive.instance < 0) {
      std::memcpy(block->world, model.world, sizeof(block->world));
    } else {
      // A posed model takes its instances from the pose even when slotBytes is 0 and the vertices
      // come from the model's own buffer.
      const MeshInstanceData& instance =
          (model.pose ? model.pose->instances
                      : model.instances)[static_cast<std::size_t>(primitive.instance)];
      MultiplyMatrices(model.world, instance.world, block->world);
      // Mirroring reverses triangle winding, which would make culling drop the wrong side. The
      // other run of indices must also hold indexCount entries, since the draw below uses the same
      // count.
      if (instance.mirrored) firstIndex = primitive.mirroredFirstIndex;
    }
    // Steps exactly as the block address above does, so the shader reads the block just written
    // for this primitive.
    const std::uint32_t offset = drawOffset + i * rings.DrawBlockStride();
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, kDrawSet, 1,
                            &model.materialSets[primitive.material], 1, &offset);
    vkCmdDrawIndexed(commands, primitive.indexCount, 1, firstIndex, 0, 0);
  }
  return Success();
}

}  // namespace game::detail
