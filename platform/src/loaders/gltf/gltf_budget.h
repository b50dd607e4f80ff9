// A model's memory budget, checked before anything large is allocated: what the loader will hold
// once the file is parsed, counted from the accessors' and images' own headers.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <vector>

#include "gltf_container.h"
#include "gltf_nodes.h"
#include "status.h"

namespace game::detail {

struct ModelCost {
  // In the finished model: one copy per mesh instance, but one per handedness for a mesh several
  // nodes of a model that is not posable draw (SharedMeshes), and both for a posable model's
  // primitive that is neither morphed nor skinned.
  std::uint64_t vertices = 0;
  std::uint64_t indices = 0;     // likewise
  std::uint64_t primitives = 0;  // draws of the finished model
  std::uint64_t bytes = 0;       // everything below, in bytes
  std::uint64_t imageBytes = 0;  // decoded RGBA8 images with their mip chains, each image once
};

// The cost of the model: the finished vertices and indices of every copy kept; each mesh's
// primitives read once (the working copy); each sparse accessor's gathered copy, each compressed
// view's and Draco accessor's decoded data and each image counted once, however many refer to it.
ModelCost CountModelCost(const tinygltf::Model& model, const ImageBytes& imageBytes,
                         const std::vector<MeshInstance>& instances);

// kModelTooLarge past kMaxModelVertices, kMaxModelIndices or kMaxModelPrimitives; kModelOverBudget
// past kModelMemoryBudgetBytes. The detail names the count or the bytes and the cap.
Status CheckModelCost(const ModelCost& cost);

}  // namespace game::detail
