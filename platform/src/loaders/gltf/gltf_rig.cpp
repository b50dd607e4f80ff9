/*
 * Turns a parsed tinygltf model into the rig used for posing, checking indices, counts and numbers
 * as it copies them. ReadRig drives the work: nodes first, then parent links, skins and
 * animations, because an animated weights channel is checked against the target count its node
 * already holds. Within an animation the samplers are read before the channels that refer to them.
 * A reader that finds a fault returns a Failure naming the skin, node, sampler or channel, and the
 * first one ends the whole read. CheckMinVersion stands apart and looks only at the asset's
 * version text.
 */
#include "gltf_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "gltf_accessors.h"

namespace game::detail {
namespace {

// Appends to out.joints, so out must arrive empty; ReadRig passes freshly made entries. Joints are
// kept as node indices, and inverseBind runs parallel to them: entry j belongs to joints[j].
Status ReadSkin(const tinygltf::Model& model, std::size_t index, SkinData& out) {
  const tinygltf::Skin& skin = model.skins[index];
  const std::string name = "skin " + std::to_string(index);
  if (skin.joints.empty()) return Failure(Reason::kModelBadAnimation, name + " has no joints");
  for (const int joint : skin.joints) {
    if (joint < 0 || static_cast<std::size_t>(joint) >= model.nodes.size()) {
      return Failure(
          Reason::kModelBadAnimation,
          name + " names joint node " + std::to_string(joint) + ", which does not exist");
    }
    out.joints.push_back(static_cast<std::uint32_t>(joint));
  }
  // Filled before the accessor is looked at, so a skin without inverse bind matrices still has one
  // identity per joint.
  out.inverseBind.assign(out.joints.size(), glm::mat4(1.0F));
  if (skin.inverseBindMatrices < 0) return Success();  // identity, as glTF says
  AccessorData matrices;
  GAME_RETURN_IF_FAILED(
      CheckedAccessor(model, skin.inverseBindMatrices, name + " inverseBindMatrices", matrices));
  // Surplus matrices are accepted and ignored: 20 matrices for 18 joints pass, 17 do not.
  if (matrices.components != 16 || matrices.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
      matrices.count < out.joints.size()) {
    return Failure(Reason::kModelBadAnimation,
                   name + " inverseBindMatrices must be one float MAT4 per joint");
  }
  for (std::size_t j = 0; j < out.joints.size(); ++j) {
    for (std::size_t k = 0; k < 16; ++k) {
      const double value = matrices.Component(j, k);
      if (!std::isfinite(value)) {
        return Failure(Reason::kModelBadAnimation,
                       name + " inverseBindMatrices hold a value that is not finite");
      }
      // glTF and glm both store matrices column by column, so component k goes to float k without
      // a transpose.
      glm::value_ptr(out.inverseBind[j])[k] = static_cast<float>(value);
    }
  }
  return Success();
}

// Reads one sampler without knowing which channels will use it. The width recorded here, in floats
// per element or weights per key, is what ReadAnimation later compares with the channel's path.
Status ReadSampler(const tinygltf::Model& model, const tinygltf::AnimationSampler& sampler,
                   const std::string& name, AnimationSampler& out) {
  // The match is exact and case-sensitive; an empty string counts as LINEAR, which is glTF's
  // default.
  if (sampler.interpolation == "STEP") {
    out.interpolation = Interpolation::kStep;
  } else if (sampler.interpolation == "CUBICSPLINE") {
    out.interpolation = Interpolation::kCubicSpline;
  } else if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR") {
    out.interpolation = Interpolation::kLinear;
  } else {
    return Failure(Reason::kModelBadAnimation,
                   name + ": interpolation \"" + sampler.interpolation + "\" is not glTF's");
  }
  AccessorData input;
  AccessorData output;
  GAME_RETURN_IF_FAILED(CheckedAccessor(model, sampler.input, name + " input", input));
  GAME_RETURN_IF_FAILED(CheckedAccessor(model, sampler.output, name + " output", output));
  if (input.components != 1 || input.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
    return Failure(Reason::kModelBadAnimation, name + ": input must be float scalars");
  }
  out.times.resize(input.count);
  for (std::size_t k = 0; k < input.count; ++k) {
    const double time = input.Component(k, 0);
    if (!std::isfinite(time)) {
      return Failure(Reason::kModelBadAnimation,
                     name + ": input time " + std::to_string(k) + " is not finite");
    }
    out.times[k] = static_cast<float>(time);
    // Compared after narrowing, on the floats that are kept. Equal times fail too, so no two
    // neighbouring keys span a zero interval: 0, 0.5, 0.5 is refused at key 2.
    if (k > 0 && !(out.times[k] > out.times[k - 1])) {
      return Failure(
          Reason::kModelBadAnimation,
          name + ": input times are not strictly increasing at key " + std::to_string(k));
    }
  }
  // A cubic spline key stores three elements, in-tangent, value and out-tangent, so 4 keys need 12
  // output elements where the other modes need 4.
  const std::size_t perKey = out.interpolation == Interpolation::kCubicSpline ? 3 : 1;
  const std::size_t elements = output.count * output.components;
  const std::size_t keys = input.count * perKey;
  // Only the component count tells weights from the other paths here, as the channel is not known
  // yet.
  if (output.components == 1) {
    // Morph weights: a run of one weight per target for each key.
    if (elements % keys != 0) {
      return Failure(Reason::kModelBadAnimation, name + ": output has " +
                                                     std::to_string(output.count) +
                                                     " weights, not a whole number per key");
    }
    // With 5 cubic keys and 30 scalars, keys is 15 and the width 2: two morph targets, each with
    // its tangents.
    out.width = static_cast<std::uint32_t>(elements / keys);
  } else {
    // A vector output needs exactly one element per key, or three for a cubic spline.
    // Two-component outputs are refused at once, since no path read here uses them; other widths
    // are left to the channel check.
    if (output.count != keys || output.components < 3) {
      return Failure(Reason::kModelBadAnimation,
                     name + ": output has " + std::to_string(output.count) +
                         " elements where the input's keys need " + std::to_string(keys));
    }
    out.width = static_cast<std::uint32_t>(output.components);
  }
  out.values.resize(elements);
  for (std::size_t e = 0; e < output.count; ++e) {
    for (std::size_t c = 0; c < output.components; ++c) {
      const double value = output.Component(e, c);
      if (!std::isfinite(value)) {
        return Failure(Reason::kModelBadAnimation,
                       name + ": output holds a value that is not finite");
      }
      // The values lie flat, element after element: component 1 of element 2 in a three-component
      // output is values[7].
      out.values[e * output.components + c] = static_cast<float>(value);
    }
  }
  return Success();
}

// Needs rig.nodes complete, weights included, since channels are checked against them.
Status ReadAnimation(const tinygltf::Model& model, std::size_t index, const ModelRig& rig,
                     AnimationData& out) {
  const tinygltf::Animation& animation = model.animations[index];
  const std::string name = "animation " + std::to_string(index);
  out.name = animation.name;
  out.samplers.resize(animation.samplers.size());
  for (std::size_t s = 0; s < animation.samplers.size(); ++s) {
    GAME_RETURN_IF_FAILED(ReadSampler(model, animation.samplers[s],
                                      name + " sampler " + std::to_string(s), out.samplers[s]));
    // Times increase strictly, so the last is the sampler's largest. Samplers that no channel uses
    // count towards the length as well.
    out.length = std::max(out.length, out.samplers[s].times.back());
  }
  for (std::size_t c = 0; c < animation.channels.size(); ++c) {
    const tinygltf::AnimationChannel& channel = animation.channels[c];
    const std::string channelName = name + " channel " + std::to_string(c);
    if (channel.sampler < 0 || static_cast<std::size_t>(channel.sampler) >= out.samplers.size()) {
      return Failure(Reason::kModelBadAnimation, channelName + " names sampler " +
                                                     std::to_string(channel.sampler) +
                                                     ", which does not exist");
    }
    // A channel without a node is for an extension to target; none is read.
    if (channel.target_node < 0) continue;
    // Stands before the path is examined, so a bad node index is refused even on a channel whose
    // path would be skipped.
    if (static_cast<std::size_t>(channel.target_node) >= rig.nodes.size()) {
      return Failure(Reason::kModelBadAnimation, channelName + " targets node " +
                                                     std::to_string(channel.target_node) +
                                                     ", which does not exist");
    }
    AnimationChannel read;
    read.sampler = static_cast<std::uint32_t>(channel.sampler);
    read.node = static_cast<std::uint32_t>(channel.target_node);
    std::uint32_t width = 0;
    if (channel.target_path == "translation") {
      read.path = AnimationPath::kTranslation;
      width = 3;
    } else if (channel.target_path == "rotation") {
      read.path = AnimationPath::kRotation;
      width = 4;
    } else if (channel.target_path == "scale") {
      read.path = AnimationPath::kScale;
      width = 3;
    } else if (channel.target_path == "weights") {
      read.path = AnimationPath::kWeights;
      // The width comes from the sampler itself, so the shared check further down holds trivially;
      // the real test is against the morph targets of the node's mesh.
      width = out.samplers[read.sampler].width;
      if (width != rig.nodes[read.node].weights.size()) {
        return Failure(Reason::kModelBadAnimation,
                       channelName + " animates " + std::to_string(width) +
                           " weights; its node's mesh has " +
                           std::to_string(rig.nodes[read.node].weights.size()) + " targets");
      }
    } else {
      continue;  // "pointer" and other extension paths
    }
    const AnimationSampler& sampler = out.samplers[read.sampler];
    // Checked per channel because several channels may share a sampler. A rotation channel on a
    // three-component output fails here, 3 against 4.
    if (sampler.width != width) {
      return Failure(Reason::kModelBadAnimation,
                     name + " sampler " + std::to_string(read.sampler) + ": output has " +
                         std::to_string(sampler.width) + " components where " +
                         channel.target_path + " needs " + std::to_string(width));
    }
    // Skipped channels leave no gap, so an index into out.channels can differ from the file's
    // channel number.
    out.channels.push_back(read);
  }
  return Success();
}

// Copies the rest pose into out. A transform part that is absent from the file keeps the value
// NodeData starts with.
Status ReadNode(const tinygltf::Model& model, std::size_t index, NodeData& out) {
  const tinygltf::Node& node = model.nodes[index];
  out.mesh = node.mesh;
  out.skin = node.skin;
  if (node.skin >= 0 && static_cast<std::size_t>(node.skin) >= model.skins.size()) {
    return Failure(Reason::kModelBadAnimation, "node " + std::to_string(index) + " names skin " +
                                                   std::to_string(node.skin) +
                                                   ", which does not exist");
  }
  // The transform itself was checked when the tree was walked (gltf_nodes.cpp).
  if (node.matrix.size() == 16) {
    out.hasMatrix = true;
    for (std::size_t k = 0; k < 16; ++k) {
      glm::value_ptr(out.matrix)[k] = static_cast<float>(node.matrix[k]);
    }
  }
  if (node.translation.size() == 3) {
    out.translation = glm::vec3(node.translation[0], node.translation[1], node.translation[2]);
  }
  if (node.rotation.size() == 4) {
    // glTF stores a quaternion as x, y, z, w, while glm's constructor takes w first, hence index 3
    // in front.
    const glm::quat q(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                      static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
    const float length = glm::length(q);
    // Scaled to unit length, so a stored (0, 0, 0, 2) becomes (0, 0, 0, 1). A zero or non-finite
    // length would spoil the division, so out.rotation then stays as it was.
    if (length > 0.0F && std::isfinite(length)) out.rotation = q / length;
  }
  if (node.scale.size() == 3) out.scale = glm::vec3(node.scale[0], node.scale[1], node.scale[2]);
  if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < model.meshes.size()) {
    const tinygltf::Mesh& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
    std::size_t targets = 0;
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
      // The primitive with the most targets decides how many weights the node has.
      targets = std::max(targets, primitive.targets.size());
    }
    out.weights.assign(targets, 0.0F);
    // The node's weights override its mesh's.
    const std::vector<double>& defaults = !node.weights.empty() ? node.weights : mesh.weights;
    // Missing defaults stay 0 and surplus ones are neither read nor checked: 4 targets with
    // defaults 0.5 and 1 give 0.5, 1, 0, 0.
    for (std::size_t t = 0; t < targets && t < defaults.size(); ++t) {
      if (!std::isfinite(defaults[t])) {
        return Failure(Reason::kModelBadAnimation,
                       "node " + std::to_string(index) + " morph weights are not finite");
      }
      out.weights[t] = static_cast<float>(defaults[t]);
    }
  }
  return Success();
}

}  // namespace

// Parses "major.minor" by hand; an absent minVersion sets no demand and passes.
Status CheckMinVersion(const tinygltf::Model& model) {
  const std::string& version = model.asset.minVersion;
  if (version.empty()) return Success();
  char* end = nullptr;
  const long major = std::strtol(version.c_str(), &end, 10);
  // Stays -1 when no dot follows the major number, so a bare "2" is refused as malformed. Text
  // left over after the minor number is refused too.
  long minor = -1;
  if (end != nullptr && *end == '.') minor = std::strtol(end + 1, &end, 10);
  if (minor < 0 || end == nullptr || *end != '\0') {
    return Failure(Reason::kModelNewerVersion,
                   "asset.minVersion \"" + version + "\" is not a glTF version");
  }
  // "2.0" and "1.0" pass; "2.1" and "3.0" do not.
  if (major > 2 || (major == 2 && minor > 0)) {
    return Failure(Reason::kModelNewerVersion,
                   "asset.minVersion " + version + " is newer than glTF 2.0, which is read");
  }
  return Success();
}

Status ReadRig(const tinygltf::Model& model, ModelRig& rig) {
  // Drops whatever the caller's rig held. After a failure it is left partly filled.
  rig = ModelRig{};
  rig.nodes.resize(model.nodes.size());
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    GAME_RETURN_IF_FAILED(ReadNode(model, n, rig.nodes[n]));
  }
  // A scene root that is also a child is drawn as a root (gltf_nodes.h); so it is posed.
  std::vector<bool> isRoot(model.nodes.size(), false);
  // Without a default scene the first one is taken. If that scene does not exist, no node is
  // marked as a root and every child gets its parent.
  const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (static_cast<std::size_t>(scene) < model.scenes.size()) {
    for (const int root : model.scenes[static_cast<std::size_t>(scene)].nodes) {
      if (root >= 0 && static_cast<std::size_t>(root) < isRoot.size()) {
        isRoot[static_cast<std::size_t>(root)] = true;
      }
    }
  }
  // Runs once all roots are marked. With scene roots 0 and 2 and node 0 having children 1 and 2,
  // node 1 gets parent 0 while node 2 keeps the initial parent value.
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    for (const int child : model.nodes[n].children) {
      if (child >= 0 && static_cast<std::size_t>(child) < isRoot.size() &&
          !isRoot[static_cast<std::size_t>(child)]) {
        rig.nodes[static_cast<std::size_t>(child)].parent = static_cast<std::int32_t>(n);
      }
    }
  }
  rig.skins.resize(model.skins.size());
  for (std::size_t s = 0; s < model.skins.size(); ++s) {
    GAME_RETURN_IF_FAILED(ReadSkin(model, s, rig.skins[s]));
  }
  rig.animations.resize(model.animations.size());
  for (std::size_t a = 0; a < model.animations.size(); ++a) {
    GAME_RETURN_IF_FAILED(ReadAnimation(model, a, rig, rig.animations[a]));
  }
  bool morphed = false;
  // A node has weights only if its mesh has morph targets, so this finds morphing even when
  // nothing animates it.
  for (const NodeData& node : rig.nodes) morphed = morphed || !node.weights.empty();
  rig.posable = !rig.nodes.empty() && (!rig.animations.empty() || !rig.skins.empty() || morphed);
  return Success();
}

}  // namespace game::detail
