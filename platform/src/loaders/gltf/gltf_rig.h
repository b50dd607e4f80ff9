// What a glTF model keeps for posing: its nodes' rest transforms and parents, its skins and its
// animations (model_rig.h), each checked as it is read.
#pragma once

#include <tiny_gltf.h>

#include "model_rig.h"
#include "status.h"

namespace game::detail {

// The asset's minVersion: a failure naming it when it is above 2.0 (or not a version).
Status CheckMinVersion(const tinygltf::Model& model);

// The node tree with every node's rest transform and default morph weights, the skins and the
// animations; rig.posable when the model has animations, skins or morph targets. Refused: a
// sampler whose input is not finite and strictly increasing or whose output is not finite or
// does not match its input's count, an unknown interpolation, a channel naming a sampler that
// does not exist, a skin without joints or with a joint or inverse bind matrices that do not
// exist. The failure names the animation and sampler, or the skin.
Status ReadRig(const tinygltf::Model& model, ModelRig& rig);

}  // namespace game::detail
