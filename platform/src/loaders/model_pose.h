// Posing a model on the CPU: its animations sampled at a time, its node tree multiplied out, its
// skins and morph targets applied, and the posed vertices written in the library's space. The
// scratch is sized once when the model is made; posing itself allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "model_data.h"
#include "model_rig.h"
#include "shader_interface.h"

namespace game::detail {

// One sampler's value at `time` (seconds, unwrapped: before the first key it holds the first
// value, after the last the last). out receives sampler.width floats. LINEAR rotations are
// slerped on the shorter arc and normalised; CUBICSPLINE ones normalised.
void SampleAnimation(const AnimationSampler& sampler, AnimationPath path, float time, float* out);

// Everything posing needs beyond the rig, sized by PreparePose.
struct PoseScratch {
  std::vector<glm::vec3> translation;
  std::vector<glm::quat> rotation;
  std::vector<glm::vec3> scale;
  std::vector<std::uint32_t> weightsAt;  // node n's weights are weights[weightsAt[n]...]
  std::vector<float> weights;
  std::vector<glm::mat4> world;         // glTF space
  std::vector<std::uint32_t> order;     // every node, each after its parent
  std::vector<std::uint32_t> jointsAt;  // skin s's matrices start at joint[jointsAt[s]]
  std::vector<glm::mat4> joint;         // world * inverse bind, glTF space
  std::vector<glm::mat3> jointNormal;   // its inverse transpose
  std::vector<float> sample;            // one sampler value (the widest)
};

// Sizes scratch for rig (load time; allocates).
void PreparePose(const ModelRig& rig, PoseScratch& scratch);

// Sets every node to its rest transform and weights, then applies animation `animation` at
// `time` seconds (times past its length or below 0 wrapped into it; -1: the rest pose), and
// multiplies out the node tree and the skins' joint matrices.
void PoseNodes(const ModelRig& rig, int animation, float time, PoseScratch& scratch);

// Writes position, normal, tangent and binormal of every drawn primitive's vertices (the other
// attributes are left as they are) from the pose in scratch. false when a posed value is not
// finite (that vertex is written as it came out).
bool WritePosedVertices(const ModelRig& rig, PoseScratch& scratch, Vertex* vertices);

// A node's transform over a shared mesh (gltfWorld, glTF space), as the instance the node's draws
// carry: mirrored when it mirrors, and then composed with the x mirror its copy was made under.
MeshInstanceData NodeInstance(const glm::dmat4& gltfWorld);

// Writes each instance's transform (rig.instanceNodes) from the pose in scratch: the node's world
// in the library's frame, over the copy that keeps it from mirroring. instances has
// rig.instanceNodes.size() entries.
void WritePosedInstances(const ModelRig& rig, const PoseScratch& scratch,
                         MeshInstanceData* instances);

// The rest world matrix of a node (its ancestors' rest transforms times its own), glTF space.
glm::mat4 NodeRestWorld(const ModelRig& rig, std::uint32_t node);

}  // namespace game::detail
