/*
 * Turns a model's rig and a moment in an animation into posed vertices and instance transforms on
 * the CPU. PreparePose must run first: it sizes the PoseScratch that the other steps share and
 * works out a parents-first node order. PoseNodes then fills that scratch with sampled node
 * transforms, world matrices and joint matrices, and WritePosedVertices and WritePosedInstances
 * read them, so both show whatever pose was computed last. The scratch matrices stay in glTF
 * space; the z flip into the library's space is applied only as results are written.
 */
#include "model_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tangents.h"

namespace game::detail {
namespace {

// The z flip from glTF's right-handed space into the library's left-handed one.
const glm::mat4 kToLeftHanded(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, -1, 0),
                              glm::vec4(0, 0, 0, 1));

glm::mat4 Compose(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scale) {
  // T * R * S: the scale acts along the node's own axes, before its rotation.
  glm::mat4 m = glm::mat4_cast(rotation);
  // Scaling the columns of the rotation equals multiplying by a diagonal scale matrix on the
  // right: a scale of (2, 1, 1) doubles the first column alone.
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(translation, 1.0F);
  return m;
}

// The stored matrix wins over translation, rotation and scale, so whatever a channel samples for a
// node with a matrix has no effect on it.
glm::mat4 NodeLocal(const NodeData& node, const glm::vec3& translation, const glm::quat& rotation,
                    const glm::vec3& scale) {
  return node.hasMatrix ? node.matrix : Compose(translation, rotation, scale);
}

// Stored rotations run x, y, z, w, while the constructor takes w first.
glm::quat ToQuat(const float* xyzw) { return {xyzw[3], xyzw[0], xyzw[1], xyzw[2]}; }

bool Finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

void SampleAnimation(const AnimationSampler& sampler, AnimationPath path, float time, float* out) {
  const std::size_t keys = sampler.times.size();
  const std::size_t width = sampler.width;
  const bool cubic = sampler.interpolation == Interpolation::kCubicSpline;
  // The value of key k (CUBICSPLINE stores in-tangent, value, out-tangent per key).
  const auto value = [&](std::size_t k) {
    // For a cubic rotation (width 4), key 2 has its value at float (3 * 2 + 1) * 4 = 28, with its
    // in-tangent at 24 and its out-tangent at 32.
    return sampler.values.data() + (cubic ? (3 * k + 1) : k) * width;
  };
  // Interpolated quaternions drift from unit length, and a rotation matrix built from one would
  // also scale. A zero-length result becomes the identity instead of dividing by zero; other paths
  // pass through untouched.
  const auto finish = [&] {
    if (path != AnimationPath::kRotation) return;
    glm::quat q = ToQuat(out);
    const float length = glm::length(q);
    q = length > 0.0F ? q / length : glm::quat(1, 0, 0, 0);
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
  };
  if (keys == 0) return;
  // Written as a negation so that a NaN time also takes the first key and never reaches the search
  // below.
  if (keys == 1 || !(time > sampler.times.front())) {
    std::memcpy(out, value(0), width * sizeof(float));
    return finish();
  }
  // Catching the last key's own time here means the search below finds a later key, which keeps k
  // + 1 in range.
  if (time >= sampler.times.back()) {
    std::memcpy(out, value(keys - 1), width * sizeof(float));
    return finish();
  }
  // The last key at or before time; time lies before the next one.
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(sampler.times.begin(), sampler.times.end(), time) -
                               sampler.times.begin() - 1);
  // With keys at 0, 1 and 3 and a time of 1.5, k is 1, dt is 2 and s is 0.25. The times are
  // strictly increasing, so dt is never zero.
  const float t0 = sampler.times[k];
  const float t1 = sampler.times[k + 1];
  const float dt = t1 - t0;
  const float s = (time - t0) / dt;
  const float* v0 = value(k);
  const float* v1 = value(k + 1);
  switch (sampler.interpolation) {
    case Interpolation::kStep:
      std::memcpy(out, v0, width * sizeof(float));
      return finish();
    case Interpolation::kLinear:
      if (path == AnimationPath::kRotation) {
        glm::quat a = ToQuat(v0);
        glm::quat b = ToQuat(v1);
        float cosine = glm::dot(a, b);
        // q and -q are the same rotation, so negating one end changes no pose, only which way
        // round the blend travels.
        if (cosine < 0.0F) {  // the shorter arc
          b = -b;
          cosine = -cosine;
        }
        glm::quat q;
        // Near-parallel ends would divide by a sine close to zero, and rounding can push the
        // cosine past 1, where acos gives NaN. The threshold is an angle of about 0.03 radians;
        // finish() restores the unit length the chord loses.
        if (cosine > 0.9995F) {
          q = a * (1.0F - s) + b * s;  // nearly parallel: the chord is the arc
        } else {
          const float angle = std::acos(cosine);
          const float sine = std::sin(angle);
          q = a * (std::sin((1.0F - s) * angle) / sine) + b * (std::sin(s * angle) / sine);
        }
        out[0] = q.x;
        out[1] = q.y;
        out[2] = q.z;
        out[3] = q.w;
        return finish();
      }
      for (std::size_t i = 0; i < width; ++i) out[i] = v0[i] + (v1[i] - v0[i]) * s;
      return;
    case Interpolation::kCubicSpline: {
      // Between two neighbouring key values lie the first key's out-tangent and then the second
      // key's in-tangent, one width in from either side.
      const float* outTangent0 = v0 + width;  // b_k
      const float* inTangent1 = v1 - width;   // a_{k+1}
      const float s2 = s * s;
      const float s3 = s2 * s;
      // Cubic Hermite weights: at s = 0 only v0 counts, at s = 1 only v1, and at s = 0.5 the
      // values weigh 0.5 each and the tangents 0.125 and -0.125. Tangents are per second while s
      // runs from 0 to 1, hence the factor dt below.
      const float h00 = 2 * s3 - 3 * s2 + 1;
      const float h10 = s3 - 2 * s2 + s;
      const float h01 = -2 * s3 + 3 * s2;
      const float h11 = s3 - s2;
      for (std::size_t i = 0; i < width; ++i) {
        out[i] = h00 * v0[i] + h10 * dt * outTangent0[i] + h01 * v1[i] + h11 * dt * inTangent1[i];
      }
      return finish();
    }
  }
}

void PreparePose(const ModelRig& rig, PoseScratch& scratch) {
  const std::size_t nodeCount = rig.nodes.size();
  scratch.translation.assign(nodeCount, glm::vec3(0.0F));
  scratch.rotation.assign(nodeCount, glm::quat(1, 0, 0, 0));
  scratch.scale.assign(nodeCount, glm::vec3(1.0F));
  scratch.world.assign(nodeCount, glm::mat4(1.0F));
  scratch.weightsAt.assign(nodeCount, 0);
  std::size_t weightCount = 0;
  // Packs the nodes' weights end to end: counts of 2, 0 and 3 give offsets 0, 2 and 2 and a total
  // of 5.
  for (std::size_t n = 0; n < nodeCount; ++n) {
    scratch.weightsAt[n] = static_cast<std::uint32_t>(weightCount);
    weightCount += rig.nodes[n].weights.size();
  }
  scratch.weights.assign(weightCount, 0.0F);
  // Parents first: nodes ordered by their depth (the loader has refused loops).
  std::vector<std::uint32_t> depth(nodeCount, 0);
  std::uint32_t deepest = 0;
  for (std::size_t n = 0; n < nodeCount; ++n) {
    std::uint32_t d = 0;
    // The bound on d ends the walk even if the parents formed a loop.
    for (std::int32_t at = rig.nodes[n].parent; at >= 0 && d <= nodeCount;
         at = rig.nodes[static_cast<std::size_t>(at)].parent) {
      ++d;
    }
    depth[n] = d;
    deepest = std::max(deepest, d);
  }
  scratch.order.clear();
  scratch.order.reserve(nodeCount);
  // One pass per depth, so a node at depth 2 lands after every node at depth 1, whatever their
  // indices in the file.
  for (std::uint32_t d = 0; d <= deepest; ++d) {
    for (std::size_t n = 0; n < nodeCount; ++n) {
      if (depth[n] == d) scratch.order.push_back(static_cast<std::uint32_t>(n));
    }
  }
  scratch.jointsAt.assign(rig.skins.size(), 0);
  std::size_t jointCount = 0;
  for (std::size_t s = 0; s < rig.skins.size(); ++s) {
    scratch.jointsAt[s] = static_cast<std::uint32_t>(jointCount);
    jointCount += rig.skins[s].joints.size();
  }
  scratch.joint.assign(jointCount, glm::mat4(1.0F));
  scratch.jointNormal.assign(jointCount, glm::mat3(1.0F));
  // At least four floats, because a rotation is read back as four; wider when a sampler drives
  // more morph weights than that.
  std::size_t widest = 4;
  for (const AnimationData& animation : rig.animations) {
    for (const AnimationSampler& sampler : animation.samplers) {
      widest = std::max<std::size_t>(widest, sampler.width);
    }
  }
  scratch.sample.assign(widest, 0.0F);
}

void PoseNodes(const ModelRig& rig, int animation, float time, PoseScratch& scratch) {
  const std::size_t nodeCount = rig.nodes.size();
  // Starts from the rest pose on each call, so nodes the animation has no channel for keep nothing
  // from the previous pose.
  for (std::size_t n = 0; n < nodeCount; ++n) {
    const NodeData& node = rig.nodes[n];
    scratch.translation[n] = node.translation;
    scratch.rotation[n] = node.rotation;
    scratch.scale[n] = node.scale;
    std::copy(node.weights.begin(), node.weights.end(),
              scratch.weights.begin() + scratch.weightsAt[n]);
  }
  // An index past the animations is treated like -1 and leaves the rest pose.
  if (animation >= 0 && static_cast<std::size_t>(animation) < rig.animations.size()) {
    const AnimationData& played = rig.animations[static_cast<std::size_t>(animation)];
    // Times from 0 to the length stand as they are (the length itself is the last pose); times
    // beyond it, or before 0, wrap.
    float at = std::isfinite(time) ? time : 0.0F;
    // With a length of 2, a time of 5 becomes 1 and -0.5 becomes 1.5; 2 itself stays 2, though 4
    // wraps to 0.
    if (played.length > 0.0F && (at < 0.0F || at > played.length)) {
      at = std::fmod(at, played.length);
      if (at < 0.0F) at += played.length;
    } else if (!(played.length > 0.0F)) {
      // A length of zero has nothing to wrap into, and fmod by zero would give NaN.
      at = 0.0F;
    }
    for (const AnimationChannel& channel : played.channels) {
      const AnimationSampler& sampler = played.samplers[channel.sampler];
      float* value = scratch.sample.data();
      // Every channel samples into the same buffer, so its value must be copied to the node before
      // the next channel runs. If two channels drive the same node and path, the later one stands.
      SampleAnimation(sampler, channel.path, at, value);
      const std::size_t n = channel.node;
      switch (channel.path) {
        case AnimationPath::kTranslation:
          scratch.translation[n] = glm::vec3(value[0], value[1], value[2]);
          break;
        case AnimationPath::kRotation:
          scratch.rotation[n] = ToQuat(value);
          break;
        case AnimationPath::kScale:
          scratch.scale[n] = glm::vec3(value[0], value[1], value[2]);
          break;
        case AnimationPath::kWeights: {
          // The next node's weights follow directly in the packed array, so a wider sampler must
          // not write past this node's own count.
          const std::size_t count =
              std::min<std::size_t>(sampler.width, rig.nodes[n].weights.size());
          std::copy(value, value + count, scratch.weights.begin() + scratch.weightsAt[n]);
          break;
        }
      }
    }
  }
  // The parent's world matrix read here is already this pose's, because the order puts parents
  // first.
  for (const std::uint32_t n : scratch.order) {
    const NodeData& node = rig.nodes[n];
    const glm::mat4 local =
        NodeLocal(node, scratch.translation[n], scratch.rotation[n], scratch.scale[n]);
    scratch.world[n] =
        node.parent < 0 ? local : scratch.world[static_cast<std::size_t>(node.parent)] * local;
  }
  for (std::size_t s = 0; s < rig.skins.size(); ++s) {
    const SkinData& skin = rig.skins[s];
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      // The inverse bind takes a vertex from mesh space into the joint's own space, and the
      // joint's world then places it. The world of the node that draws the mesh plays no part.
      const glm::mat4 m = scratch.world[skin.joints[j]] * skin.inverseBind[j];
      scratch.joint[scratch.jointsAt[s] + j] = m;
      // The inverse transpose keeps normals perpendicular to the surface under uneven scale: a
      // scale of 2 along x becomes 0.5 for normals. Computing it per joint spares an inverse for
      // each vertex.
      scratch.jointNormal[scratch.jointsAt[s] + j] = glm::transpose(glm::inverse(glm::mat3(m)));
    }
  }
}

bool WritePosedVertices(const ModelRig& rig, PoseScratch& scratch, Vertex* vertices) {
  bool finite = true;
  for (const DrawnPrimitive& drawn : rig.drawn) {
    const PoseSource& source = rig.sources[drawn.source];
    const NodeData& node = rig.nodes[drawn.node];
    const float* weights = scratch.weights.data() + scratch.weightsAt[drawn.node];
    const std::size_t targets = std::min(source.TargetCount(), node.weights.size());
    // Without both a skin and joint data, the primitive follows its node's world matrix instead.
    const bool skinned = node.skin >= 0 && !source.joints.empty();
    const std::size_t firstJoint =
        skinned ? scratch.jointsAt[static_cast<std::size_t>(node.skin)] : 0;
    const std::size_t jointCount =
        skinned ? rig.skins[static_cast<std::size_t>(node.skin)].joints.size() : 0;
    const glm::mat4 nodeMatrix = kToLeftHanded * scratch.world[drawn.node];
    const glm::mat3 nodeLinear(nodeMatrix);
    const glm::mat3 nodeNormal = glm::transpose(glm::inverse(nodeLinear));
    for (std::size_t v = 0; v < source.positions.size(); ++v) {
      glm::vec3 position = source.positions[v];
      glm::vec3 normal = source.normals[v];
      glm::vec3 tangent(source.tangents[v]);
      // Morph deltas are in mesh space, so they are added before any skin or node matrix. Deltas
      // for normals and tangents may be absent for a target; those for positions are indexed
      // without a check.
      for (std::size_t t = 0; t < targets; ++t) {
        const float w = weights[t];
        if (w == 0.0F) continue;
        position += w * source.positionDeltas[t][v];
        if (!source.normalDeltas[t].empty()) normal += w * source.normalDeltas[t][v];
        if (!source.tangentDeltas[t].empty()) tangent += w * source.tangentDeltas[t][v];
      }
      glm::mat3 linear = nodeLinear;
      glm::mat3 normalMatrix = nodeNormal;
      if (skinned) {
        glm::mat4 blended(0.0F);
        glm::mat3 blendedNormal(0.0F);
        for (int i = 0; i < 8; ++i) {
          const float w = source.weights[v][static_cast<std::size_t>(i)];
          const std::size_t joint = source.joints[v][static_cast<std::size_t>(i)];
          // Skipping a joint past the skin keeps the read inside this skin's matrices; the next
          // skin's would follow in the same array.
          if (w == 0.0F || joint >= jointCount) continue;
          blended += w * scratch.joint[firstJoint + joint];
          blendedNormal += w * scratch.jointNormal[firstJoint + joint];
        }
        const glm::mat4 m = kToLeftHanded * blended;
        position = glm::vec3(m * glm::vec4(position, 1.0F));
        linear = glm::mat3(m);
        // The z flip is its own inverse transpose, so it can be applied directly to the blended
        // normal matrix.
        normalMatrix = glm::mat3(kToLeftHanded) * blendedNormal;
      } else {
        position = glm::vec3(nodeMatrix * glm::vec4(position, 1.0F));
      }
      normal = normalMatrix * normal;
      // A normal too short to normalise, as when all eight weights are zero, falls back to
      // straight up. It must be unit length before the tangent is fitted to it.
      normal = glm::dot(normal, normal) > 1e-30F ? glm::normalize(normal) : glm::vec3(0, 1, 0);
      // A cross product does not follow its inputs through a reflection, so its sign is turned
      // when the matrix mirrors. The z flip is already included in linear: an unmirrored node
      // gives -1 here, a mirrored one +1.
      const float handedness = glm::determinant(linear) < 0.0F ? -1.0F : 1.0F;
      const glm::vec4 frame =
          OrthonormalTangent(normal, glm::vec4(linear * tangent, source.tangents[v].w));
      tangent = glm::vec3(frame);
      const glm::vec3 binormal = glm::cross(normal, tangent) * (frame.w * handedness);
      // Only the result is marked; the loop goes on so that the remaining vertices are still
      // written.
      if (!Finite(position) || !Finite(normal) || !Finite(tangent) || !Finite(binormal)) {
        finite = false;
      }
      Vertex& out = vertices[drawn.firstVertex + v];
      std::memcpy(out.position, &position[0], sizeof(out.position));
      std::memcpy(out.normal, &normal[0], sizeof(out.normal));
      std::memcpy(out.tangent, &tangent[0], sizeof(out.tangent));
      std::memcpy(out.binormal, &binormal[0], sizeof(out.binormal));
    }
  }
  return finite;
}

MeshInstanceData NodeInstance(const glm::dmat4& gltfWorld) {
  MeshInstanceData instance;
  // Tested before the z flip, which is itself a reflection and would invert the answer.
  instance.mirrored = glm::determinant(glm::dmat3(gltfWorld)) < 0.0;
  const glm::dmat4 flip = glm::dmat4(kToLeftHanded);
  const glm::dmat4 mirror(glm::dvec4(instance.mirrored ? -1.0 : 1.0, 0, 0, 0),
                          glm::dvec4(0, 1, 0, 0), glm::dvec4(0, 0, 1, 0), glm::dvec4(0, 0, 0, 1));
  // Read from the right: back to glTF space, undo the copy's x mirror, apply the node, return to
  // the library's space. For a node scaled by (-1, 1, 1) the two mirrors cancel and the result is
  // the identity; the product's determinant is never negative.
  const glm::dmat4 world = flip * gltfWorld * mirror * flip;
  // Stored column by column, so the translation lands in elements 12 to 14.
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row)
      instance.world[column * 4 + row] = static_cast<float>(world[column][row]);
  }
  return instance;
}

void WritePosedInstances(const ModelRig& rig, const PoseScratch& scratch,
                         MeshInstanceData* instances) {
  for (std::size_t k = 0; k < rig.instanceNodes.size(); ++k) {
    instances[k] = NodeInstance(glm::dmat4(scratch.world[rig.instanceNodes[k]]));
  }
}

// Needs no scratch and ignores the current pose, since it reads only the rig's rest values.
glm::mat4 NodeRestWorld(const ModelRig& rig, std::uint32_t node) {
  glm::mat4 world(1.0F);
  std::size_t steps = 0;
  // Climbs from the node to its root, putting each ancestor on the left: child B under root A goes
  // from B to A * B. A node index past the end yields the identity, and the step count stops a
  // looped hierarchy.
  for (std::int32_t at = static_cast<std::int32_t>(node);
       at >= 0 && static_cast<std::size_t>(at) < rig.nodes.size() && steps <= rig.nodes.size();
       at = rig.nodes[static_cast<std::size_t>(at)].parent, ++steps) {
    const NodeData& n = rig.nodes[static_cast<std::size_t>(at)];
    world = NodeLocal(n, n.translation, n.rotation, n.scale) * world;
  }
  return world;
}

}  // namespace game::detail
