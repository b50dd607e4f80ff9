// Model objects: a loaded model's vertex and index buffers, textures and one descriptor set per
// material, ready to draw.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "gpu_buffers.h"
#include "model_data.h"
#include "reasons.h"
#include "retire_queue.h"
#include "shader_interface.h"

namespace game::detail {

struct PrimitiveDraw {
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
  std::uint32_t material = 0;
};

struct ModelObject {
  GpuBuffer vertices;
  GpuBuffer indices;
  std::vector<GpuImage> images;  // only the textures the materials use, each in its format
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  std::vector<VkDescriptorSet> materialSets;
  std::vector<DrawBlock> materialBlocks;  // material part of each material's DrawBlock
  std::vector<PrimitiveDraw> primitives;
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// What building a model needs from the rest of the drawing layer.
struct ModelBuildContext {
  GpuContext gpu{};
  Uploader* uploader = nullptr;
  VkDescriptorSetLayout drawSetLayout = VK_NULL_HANDLE;
  VkBuffer drawBlockRing = VK_NULL_HANDLE;  // bound with a dynamic offset per draw
  VkSampler sampler = VK_NULL_HANDLE;
  VkImageView whiteTexture = VK_NULL_HANDLE;
  VkImageView flatNormalTexture = VK_NULL_HANDLE;
};

// Uploads the model. kNone, or the reason (nothing left behind).
Reason BuildModelObject(const ModelBuildContext& context, const ModelData& data, ModelObject& out);

// Destroys at once (device idle) or hands the Vulkan objects to the retire queues.
void DestroyModelObject(VkDevice device, ModelObject& model);
void RetireModelObject(ModelObject& model, RetireQueues& retire);

// world = Rz * Ry * Rx: x first, then y, then z (column vectors).
void RotationMatrix(float x, float y, float z, float (&out)[16]);

}  // namespace game::detail
