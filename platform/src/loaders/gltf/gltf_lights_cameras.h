// A glTF file's KHR_lights_punctual lights and its cameras, each with the rest world transform
// of the node that carries it, converted into the library's left-handed frame. Lights and cameras
// the file describes badly are left out with a note; they never refuse the model.
#pragma once

#include <tiny_gltf.h>

#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "model_data.h"
#include "notes.h"
#include "status.h"

namespace game::detail {

// Each node's world matrix at rest (glTF space), reached from the default scene's roots; a node
// outside the scene has none (reached false). Call after CollectInstances has checked the tree.
struct NodeWorlds {
  std::vector<glm::dmat4> world;
  std::vector<bool> reached;
};
Status RestNodeWorlds(const tinygltf::Model& model, NodeWorlds& worlds);

// Appends the lights (gltf_lights.cpp) and cameras (gltf_cameras.cpp) of the scene's nodes, in
// node order; each one left out is a note.
void ReadLights(const tinygltf::Model& model, const NodeWorlds& worlds,
                std::vector<ModelLight>& lights, Notes& notes);
void ReadCameras(const tinygltf::Model& model, const NodeWorlds& worlds,
                 std::vector<ModelCamera>& cameras, Notes& notes);

// The node's world matrix in the library's frame (z negated on both sides), column-major.
void ToLibraryFrame(const glm::dmat4& gltfWorld, float (&out)[16]);

}  // namespace game::detail
