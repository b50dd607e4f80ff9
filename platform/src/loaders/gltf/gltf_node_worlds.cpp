/*
 * Computes the world transform at rest of the nodes reached from the model's scene, and converts a
 * glTF world matrix to the library's frame. RestNodeWorlds walks down from the roots with an
 * explicit stack, multiplying each parent's world by the child's NodeTransform; its results stay
 * in glTF space until ToLibraryFrame flips them. Child and root indices out of range are passed
 * over here, not reported.
 */
#include <cstddef>
#include <glm/gtc/matrix_transform.hpp>

#include "gltf_lights_cameras.h"
#include "gltf_nodes.h"

namespace game::detail {

Status RestNodeWorlds(const tinygltf::Model& model, NodeWorlds& worlds) {
  const std::size_t nodeCount = model.nodes.size();
  // Nodes outside the scene keep this identity, so only reached tells them from nodes truly at the
  // origin.
  worlds.world.assign(nodeCount, glm::dmat4(1.0));
  worlds.reached.assign(nodeCount, false);
  std::vector<int> roots;
  const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (static_cast<std::size_t>(sceneIndex) < model.scenes.size()) {
    roots = model.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
  } else {
    std::vector<bool> isChild(nodeCount, false);
    for (const tinygltf::Node& node : model.nodes) {
      for (int child : node.children) {
        if (child >= 0 && static_cast<std::size_t>(child) < nodeCount) {
          isChild[static_cast<std::size_t>(child)] = true;
        }
      }
    }
    for (std::size_t n = 0; n < nodeCount; ++n) {
      if (!isChild[n]) roots.push_back(static_cast<int>(n));
    }
  }
  // CollectInstances has refused loops and second parents: every node is reached at most once.
  std::vector<std::pair<std::size_t, glm::dmat4>> stack;
  for (int root : roots) {
    if (root >= 0 && static_cast<std::size_t>(root) < nodeCount) {
      stack.emplace_back(static_cast<std::size_t>(root), glm::dmat4(1.0));
    }
  }
  while (!stack.empty()) {
    const auto [index, parentWorld] = stack.back();
    stack.pop_back();
    if (worlds.reached[index]) continue;
    glm::dmat4 local;
    GAME_RETURN_IF_FAILED(NodeTransform(model.nodes[index], index, local));
    worlds.world[index] = parentWorld * local;
    worlds.reached[index] = true;
    for (int child : model.nodes[index].children) {
      if (child >= 0 && static_cast<std::size_t>(child) < nodeCount) {
        stack.emplace_back(static_cast<std::size_t>(child), worlds.world[index]);
      }
    }
  }
  return Success();
}

void ToLibraryFrame(const glm::dmat4& gltfWorld, float (&out)[16]) {
  const glm::dmat4 flip = glm::scale(glm::dmat4(1.0), glm::dvec3(1.0, 1.0, -1.0));
  // The flip is its own inverse, so applying it on both sides changes the basis without mirroring
  // the model: a translation of (1, 2, 3) becomes (1, 2, -3).
  const glm::dmat4 world = flip * gltfWorld * flip;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row)
      out[column * 4 + row] = static_cast<float>(world[column][row]);
  }
}

}  // namespace game::detail
