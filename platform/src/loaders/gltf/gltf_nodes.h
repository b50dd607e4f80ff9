// glTF nodes and scenes: the walk from the scene's roots to every mesh a node draws, with the
// node transforms multiplied in.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "notes.h"
#include "status.h"

namespace game::detail {

struct MeshInstance {
  std::size_t mesh;
  glm::dmat4 world;  // glTF space
  int node = -1;     // the node that draws it; -1 in a file without nodes
};

// Walks the scene's node trees; every node is reached at most once, at most kMaxNodeDepth below
// its root. glTF requires the node hierarchy to be disjoint trees: a node with two parents and a
// loop are refused. A scene root that is also another node's child (which glTF forbids, and
// which some exporters write) is drawn once, as a root of the scene, not under its parent; the
// notes say so.
Status CollectInstances(const tinygltf::Model& model, Notes& notes,
                        std::vector<MeshInstance>& instances);

// Which meshes several instances draw (indexed by mesh). A model that is not posable keeps such a
// mesh's vertices once for the nodes that do not mirror it and once, mirrored, for those that do,
// and draws it under each node's transform, instead of baking a copy per node.
std::vector<bool> SharedMeshes(const tinygltf::Model& model,
                               const std::vector<MeshInstance>& instances);

// Whether a world matrix (glTF space) mirrors: its linear part has a negative determinant.
bool Mirrors(const glm::dmat4& world);

// A node's own transform (matrix, or translation * rotation * scale), in glTF space; a failure
// for malformed or non-finite numbers.
Status NodeTransform(const tinygltf::Node& node, std::size_t index, glm::dmat4& local);

}  // namespace game::detail
