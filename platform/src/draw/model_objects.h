// Model objects: a loaded model's vertex and index buffers, textures and one descriptor set per
// material, ready to draw.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/game.h"
#include "gpu_buffers.h"
#include "model_data.h"
#include "model_pose.h"
#include "reasons.h"
#include "retire_queue.h"
#include "sampler_cache.h"
#include "shader_interface.h"

namespace game::detail {

struct PrimitiveDraw {
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
  std::uint32_t material = 0;
  std::uint32_t variant = 0;             // kPipeline* bits of its material
  std::int32_t instance = -1;            // into the model's instances; -1: the model's world alone
  std::uint32_t mirroredFirstIndex = 0;  // drawn instead while the instance is mirrored
};

// The model's extent in its own space (node transforms applied, left-handed), over the vertices
// its primitives use.
struct ModelBounds {
  Vector min{0, 0, 0};
  Vector max{0, 0, 0};
  Vector centre{0, 0, 0};  // of the box
  float radius = 0.0F;     // from the centre to the farthest vertex
};

// What the program has set: world = T * R * S, so the scale acts along the model's own axes.
struct ModelPlacement {
  float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Vector scale{1, 1, 1};
  Vector position{0, 0, 0};
};

// A posable model's run-time state. Posing runs on the CPU into `posed` when the program sets a
// time; a frame slot's copy of the vertex buffer is refreshed from it when the slot next draws
// the model, so a frame still in flight never sees its vertices change.
struct ModelPose {
  ModelRig rig;
  PoseScratch scratch;
  std::vector<Vertex> posed;   // the current pose, every attribute; empty when slotBytes is 0
  GpuBuffer slots;             // kFramesInFlight copies of the vertices, persistently mapped
  VkDeviceSize slotBytes = 0;  // 0: nothing is posed per vertex; the model's own buffer draws
  std::uint64_t version = 1;   // of `posed`
  std::uint64_t slotVersion[kFramesInFlight] = {};  // of each slot's copy
  std::vector<MeshInstanceData> instances;          // posed, the model's instances at this pose
};

struct ModelObject {
  GpuBuffer vertices;
  GpuBuffer indices;
  std::vector<GpuImage> images;  // only the textures the materials use, each in its format
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  std::vector<VkDescriptorSet> materialSets;
  std::vector<DrawBlock> materialBlocks;  // material part of each material's DrawBlock
  std::vector<PrimitiveDraw> primitives;  // blended ones last, in the file's order otherwise
  std::uint32_t variantsUsed = 0;         // bit v set when some primitive draws with variant v
  ModelPlacement placement;
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // from placement
  // The node transforms of a mesh several nodes draw (in a posable model, of every mesh neither
  // skinned nor morphed); such a draw's world is world * instance. A posable model's draws take
  // them from its pose.
  std::vector<MeshInstanceData> instances;
  ModelBounds bounds;
  std::unique_ptr<ModelPose> pose;   // null for a model that never moves
  std::vector<ModelLight> lights;    // the file's lights and cameras, for CreateLightFromModel
  std::vector<ModelCamera> cameras;  // and PlaceCameraFromModel
};

// What building a model needs from the rest of the drawing layer.
struct ModelBuildContext {
  GpuContext gpu{};
  Uploader* uploader = nullptr;
  VkDescriptorSetLayout drawSetLayout = VK_NULL_HANDLE;
  VkBuffer drawBlockRing = VK_NULL_HANDLE;  // bound with a dynamic offset per draw
  SamplerCache* samplers = nullptr;
  VkImageView whiteTexture = VK_NULL_HANDLE;
  VkImageView flatNormalTexture = VK_NULL_HANDLE;
};

// Uploads the model. Success, or what failed (nothing left behind). Each image's pixels are freed
// once its last texture has them in staging memory, so that a large texture is not held three
// times (decoded, staged, and in device memory, which on lavapipe is host memory too).
Status BuildModelObject(const ModelBuildContext& context, ModelData& data, ModelObject& out);

// Destroys at once (device idle) or hands the Vulkan objects to the retire queues.
void DestroyModelObject(VkDevice device, ModelObject& model);
void RetireModelObject(ModelObject& model, RetireQueues& retire);

// Poses a posable model as `animation` stands at `seconds` (-1: the rest pose). Allocates nothing.
void PoseModelObject(ModelPose& pose, int animation, float seconds);

// world = Rz * Ry * Rx: x first, then y, then z (column vectors).
void RotationMatrix(float x, float y, float z, float (&out)[16]);

// world = T * R * S of the placement.
void PlacementMatrix(const ModelPlacement& placement, float (&out)[16]);

// out = a * b, column-major 4 x 4 matrices (out may be either).
void MultiplyMatrices(const float (&a)[16], const float (&b)[16], float (&out)[16]);

// The bounds of the vertices the primitives index, each under its primitive's instance; all zero
// for a model without any.
ModelBounds ComputeBounds(const ModelData& data);

}  // namespace game::detail
