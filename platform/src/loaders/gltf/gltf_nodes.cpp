/*
 * Flattens the glTF node tree into a list of mesh instances with world transforms, still in glTF
 * space, and refuses trees that are malformed. CollectInstances checks child indices and parents,
 * then loops, then picks the roots, and only then walks down, calling NodeTransform at each node.
 * The order matters: later steps index arrays by child without a range check because the first
 * pass has made it. SharedMeshes and Mirrors answer questions about the resulting instances.
 */
#include "gltf_nodes.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "model_loader.h"
#include "status.h"

namespace game::detail {

// A matrix takes precedence over translation, rotation and scale, and a node with none of them
// gets the identity. The index serves only the messages.
Status NodeTransform(const tinygltf::Node& node, std::size_t index, glm::dmat4& local) {
  const std::string name = "node " + std::to_string(index);
  local = glm::dmat4(1.0);
  if (!node.matrix.empty()) {
    if (node.matrix.size() != 16)
      return Failure(Reason::kModelBadNode, name + " matrix does not have 16 numbers");
    local = glm::make_mat4(node.matrix.data());  // column-major, as glTF stores it
  } else {
    glm::dvec3 translation(0.0);
    glm::dquat rotation(1.0, 0.0, 0.0, 0.0);
    glm::dvec3 scale(1.0);
    if (!node.translation.empty()) {
      if (node.translation.size() != 3)
        return Failure(Reason::kModelBadNode, name + " translation is not 3 numbers");
      translation = glm::make_vec3(node.translation.data());
    }
    if (!node.rotation.empty()) {
      if (node.rotation.size() != 4)
        return Failure(Reason::kModelBadNode, name + " rotation is not 4 numbers");
      // glTF stores x, y, z, w; glm's constructor takes w first.
      rotation = glm::dquat(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
      const double length = glm::length(rotation);
      // The negated test refuses NaN along with zero length. Other lengths are normalised: (0, 0,
      // 0, 2) becomes (0, 0, 0, 1).
      if (!(length > 1e-12))
        return Failure(Reason::kModelBadNode, name + " rotation is not a unit quaternion");
      rotation = rotation / length;
    }
    if (!node.scale.empty()) {
      if (node.scale.size() != 3)
        return Failure(Reason::kModelBadNode, name + " scale is not 3 numbers");
      scale = glm::make_vec3(node.scale.data());
    }
    // Applied right to left: scale, rotate, then translate. With scale 2 and translation (5, 0,
    // 0), the point (1, 0, 0) lands at 7; the reverse order would give 12.
    local = glm::translate(glm::dmat4(1.0), translation) * glm::mat4_cast(rotation) *
            glm::scale(glm::dmat4(1.0), scale);
  }
  // Covers both branches. One NaN or infinity would otherwise spread through the products to the
  // node's descendants.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(local[c][r]))
        return Failure(Reason::kModelBadNode, name + " transform is not finite");
    }
  }
  return Success();
}

std::vector<bool> SharedMeshes(const tinygltf::Model& model,
                               const std::vector<MeshInstance>& instances) {
  std::vector<std::size_t> uses(model.meshes.size(), 0);
  for (const MeshInstance& instance : instances) {
    if (instance.mesh < uses.size()) ++uses[instance.mesh];
  }
  // True from the second use on: a mesh drawn by two nodes is shared, one drawn once or not at all
  // is not.
  std::vector<bool> shared(uses.size(), false);
  for (std::size_t m = 0; m < uses.size(); ++m) shared[m] = uses[m] > 1;
  return shared;
}

// A negative determinant means an odd number of mirrored axes, which reverses triangle winding.
// Scale (-1, 1, 1) mirrors; (-1, -1, 1) is a half turn and does not.
bool Mirrors(const glm::dmat4& world) { return glm::determinant(glm::dmat3(world)) < 0.0; }

Status CollectInstances(const tinygltf::Model& model, Notes& notes,
                        std::vector<MeshInstance>& instances) {
  const std::size_t nodeCount = model.nodes.size();
  instances.clear();
  // The -1 marks an instance that no node places.
  if (nodeCount == 0) {
    // A file of bare meshes: each drawn once, untransformed.
    for (std::size_t m = 0; m < model.meshes.size(); ++m)
      instances.push_back({m, glm::dmat4(1.0), -1});
    return Success();
  }
  // Counts of parents, not their indices; a zero later marks a root when the file has no scenes.
  std::vector<int> parents(nodeCount, 0);
  for (std::size_t n = 0; n < nodeCount; ++n) {
    for (int child : model.nodes[n].children) {
      if (child < 0 || static_cast<std::size_t>(child) >= nodeCount) {
        return Failure(Reason::kModelBadNode, "node " + std::to_string(n) + " has child " +
                                                  std::to_string(child) + ", which does not exist");
      }
      if (++parents[static_cast<std::size_t>(child)] > 1) {
        return Failure(Reason::kModelBadNode,
                       "node " + std::to_string(child) + " has more than one parent");
      }
    }
  }
  // With at most one parent each, following parents from any node either ends at a root or
  // runs around a loop. Nodes already known to end at a root stop the walk early.
  {
    std::vector<int> parentOf(nodeCount, -1);
    for (std::size_t n = 0; n < nodeCount; ++n) {
      for (int child : model.nodes[n].children)
        parentOf[static_cast<std::size_t>(child)] = static_cast<int>(n);
    }
    std::vector<std::size_t> walk(nodeCount,
                                  0);  // 0: unknown, n + 1: on the walk from n, max: ends at a root
    const std::size_t kEndsAtRoot = static_cast<std::size_t>(-1);
    for (std::size_t start = 0; start < nodeCount; ++start) {
      std::size_t at = start;
      while (walk[at] == 0) {
        walk[at] = start + 1;
        if (parentOf[at] < 0) break;
        at = static_cast<std::size_t>(parentOf[at]);
      }
      // Meeting this walk's own mark is a loop only if the node has a parent, because a walk that
      // ends at a root stops on a fresh mark too. With parents 0 to 1, 1 to 2 and 2 to 0, the walk
      // from 0 marks all three with 1 and comes back to 0.
      if (walk[at] == start + 1 && parentOf[at] >= 0) {
        return Failure(Reason::kModelBadNode,
                       "node " + std::to_string(at) + " is its own ancestor (a loop)");
      }
      // Retraces the walk to mark its nodes as settled, so later walks stop on meeting them and
      // the whole check stays linear in the node count.
      for (at = start; walk[at] == start + 1; at = static_cast<std::size_t>(parentOf[at])) {
        walk[at] = kEndsAtRoot;
        if (parentOf[at] < 0) break;
      }
    }
  }
  std::vector<int> roots;
  const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (!model.scenes.empty()) {
    if (static_cast<std::size_t>(sceneIndex) >= model.scenes.size()) {
      return Failure(Reason::kModelBadNode,
                     "default scene " + std::to_string(sceneIndex) + " does not exist");
    }
    roots = model.scenes[static_cast<std::size_t>(sceneIndex)].nodes;
  } else {
    for (std::size_t n = 0; n < nodeCount; ++n) {
      if (parents[n] == 0) roots.push_back(static_cast<int>(n));
    }
  }
  std::vector<bool> isRoot(nodeCount, false);
  for (int root : roots) {
    if (root < 0 || static_cast<std::size_t>(root) >= nodeCount) continue;  // refused below
    isRoot[static_cast<std::size_t>(root)] = true;
  }
  for (std::size_t n = 0; n < nodeCount; ++n) {
    for (int child : model.nodes[n].children) {
      if (isRoot[static_cast<std::size_t>(child)]) {
        AddNote(notes, "node " + std::to_string(child) +
                           " is a scene root and also a child of node " + std::to_string(n) +
                           "; drawn once, from the scene's root");
      }
    }
  }
  std::vector<bool> visited(nodeCount, false);
  struct Pending {
    std::size_t node;
    glm::dmat4 parentWorld;
    int depth;
  };
  for (int root : roots) {
    if (root < 0 || static_cast<std::size_t>(root) >= nodeCount) {
      return Failure(Reason::kModelBadNode,
                     "scene root " + std::to_string(root) + " does not exist");
    }
    std::vector<Pending> stack{{static_cast<std::size_t>(root), glm::dmat4(1.0), 0}};
    while (!stack.empty()) {
      // Copied, not referenced, because pop_back destroys the entry.
      const Pending pending = stack.back();
      stack.pop_back();
      // Single parents and skipped root children leave one way to get here: a scene that lists the
      // same root twice.
      if (visited[pending.node]) {
        return Failure(Reason::kModelBadNode,
                       "node " + std::to_string(pending.node) + " is reached twice (a loop?)");
      }
      // Roots have depth 0, so a node exactly kMaxNodeDepth levels below its root still passes.
      if (pending.depth > kMaxNodeDepth) {
        return Failure(Reason::kModelBadNode,
                       "node hierarchy deeper than " + std::to_string(kMaxNodeDepth));
      }
      visited[pending.node] = true;
      const tinygltf::Node& node = model.nodes[pending.node];
      glm::dmat4 local;
      GAME_RETURN_IF_FAILED(NodeTransform(node, pending.node, local));
      const glm::dmat4 world = pending.parentWorld * local;
      if (node.mesh >= 0) {
        if (static_cast<std::size_t>(node.mesh) >= model.meshes.size()) {
          return Failure(Reason::kModelBadNode, "node " + std::to_string(pending.node) +
                                                    " refers to mesh " + std::to_string(node.mesh) +
                                                    ", which does not exist");
        }
        instances.push_back(
            {static_cast<std::size_t>(node.mesh), world, static_cast<int>(pending.node)});
      }
      // The stack hands children back last first, so for children 1 and 2 the instances under 2
      // come before those under 1.
      for (int child : node.children) {
        if (isRoot[static_cast<std::size_t>(child)]) continue;  // drawn from the scene's root
        stack.push_back({static_cast<std::size_t>(child), world, pending.depth + 1});
      }
    }
  }
  return Success();
}

}  // namespace game::detail
