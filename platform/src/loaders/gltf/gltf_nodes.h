// glTF nodes and scenes: the walk from the scene's roots to every mesh a node draws, with the
// node transforms multiplied in.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <glm/glm.hpp>
#include <vector>

#include "status.h"

namespace game::detail {

struct MeshInstance {
  std::size_t mesh;
  glm::dmat4 world;  // glTF space
};

// Walks the scene's node trees; every node is reached at most once (a node with two parents or a
// loop is malformed), at most kMaxNodeDepth below its root.
Status CollectInstances(const tinygltf::Model& model, std::vector<MeshInstance>& instances);

}  // namespace game::detail
