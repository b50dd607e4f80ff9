// What a model keeps to be posed at run time: its node tree with each node's rest transform, its
// skins, morph targets and animations, and where each drawn (node, primitive) pair lives in the
// model's vertex array. All in glTF's own right-handed space; the poser (model_pose.h) converts
// into the library's space as it writes the vertices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

namespace game::detail {

struct NodeData {
  glm::vec3 translation{0.0F};
  glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};  // w, x, y, z
  glm::vec3 scale{1.0F};
  bool hasMatrix = false;  // a node with a matrix is never animated (glTF forbids it)
  glm::mat4 matrix{1.0F};
  std::int32_t parent = -1;  // -1 for a scene root (a root that is also a child counts as a root)
  std::int32_t mesh = -1;
  std::int32_t skin = -1;
  std::vector<float> weights;  // the node's morph weights, else its mesh's, sized to its targets
};

struct SkinData {
  std::vector<std::uint32_t> joints;   // node indices
  std::vector<glm::mat4> inverseBind;  // one per joint; identity when the file has none
};

enum class AnimationPath : std::uint8_t { kTranslation, kRotation, kScale, kWeights };
enum class Interpolation : std::uint8_t { kLinear, kStep, kCubicSpline };

struct AnimationSampler {
  Interpolation interpolation = Interpolation::kLinear;
  std::vector<float> times;   // finite, strictly increasing, at least one
  std::vector<float> values;  // per key `width` floats; CUBICSPLINE: in-tangent, value, out-tangent
  std::uint32_t width = 0;    // 3, 4 (rotation x, y, z, w), 3, or the target's morph target count
};

struct AnimationChannel {
  std::uint32_t sampler = 0;
  std::uint32_t node = 0;
  AnimationPath path = AnimationPath::kTranslation;
};

struct AnimationData {
  std::string name;
  std::vector<AnimationSampler> samplers;
  std::vector<AnimationChannel> channels;
  float length = 0.0F;  // seconds: the largest sampler input
};

// One mesh primitive as read, in its mesh's own space (read once however many nodes draw it).
struct PoseSource {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec4> tangents;  // w: handedness
  // Up to eight influences a vertex (JOINTS_0/WEIGHTS_0, then _1); empty when not skinned.
  std::vector<std::array<std::uint16_t, 8>> joints;
  std::vector<std::array<float, 8>> weights;  // summing to 1, or all zero
  // Per morph target, one delta a vertex; an attribute the target lacks is empty.
  std::vector<std::vector<glm::vec3>> positionDeltas;
  std::vector<std::vector<glm::vec3>> normalDeltas;
  std::vector<std::vector<glm::vec3>> tangentDeltas;
  std::size_t TargetCount() const { return positionDeltas.size(); }
};

// A primitive a node draws: its source's vertices posed into vertices[firstVertex...].
struct DrawnPrimitive {
  std::uint32_t node = 0;
  std::uint32_t source = 0;  // into ModelRig::sources
  std::uint32_t firstVertex = 0;
  bool mirrored = false;  // its rest transform mirrors: the winding was reversed for it
};

struct ModelRig {
  std::vector<NodeData> nodes;
  std::vector<SkinData> skins;
  std::vector<AnimationData> animations;
  std::vector<PoseSource> sources;
  std::vector<DrawnPrimitive> drawn;
  // The node of each of ModelData::instances: a mesh neither skinned there nor morphed is drawn
  // from its two kept copies under the node's posed world instead, however many nodes draw it.
  std::vector<std::uint32_t> instanceNodes;
  // Whether anything ever moves: the model has animations, skins or morph targets. A model that
  // does not is drawn from its rest vertices alone, and `drawn` and `sources` stay empty.
  bool posable = false;
};

}  // namespace game::detail
