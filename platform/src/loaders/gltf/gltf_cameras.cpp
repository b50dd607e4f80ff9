// glTF cameras: the file's camera table, and the nodes that place its cameras.
#include <cmath>
#include <string>

#include "gltf_lights_cameras.h"
#include "notes.h"

namespace game::detail {
namespace {

// NaN and infinity fail the isfinite test, so callers that negate this reject them together with
// zero and negative values.
bool Positive(double value) { return std::isfinite(value) && value > 0.0; }

// The table's entry, or false with why.
bool ReadCamera(const tinygltf::Camera& source, ModelCamera& camera, std::string& why) {
  if (source.type == "perspective") {
    const tinygltf::PerspectiveCamera& p = source.perspective;
    // A zfar of exactly 0 passes as "no far plane" and is handed on as 0. Any other value must lie
    // beyond znear: with znear 0.1, a zfar of 0.05 is refused.
    if (!Positive(p.yfov) || p.yfov >= 3.14159265358979 || !Positive(p.znear) ||
        !(p.zfar == 0.0 || (std::isfinite(p.zfar) && p.zfar > p.znear))) {
      why = "perspective needs 0 < yfov < pi, znear > 0 and zfar (when given) above znear";
      return false;
    }
    camera.orthographic = false;
    camera.yfov = static_cast<float>(p.yfov);
    camera.znear = static_cast<float>(p.znear);
    camera.zfar = static_cast<float>(p.zfar);
    return true;
  }
  if (source.type == "orthographic") {
    const tinygltf::OrthographicCamera& o = source.orthographic;
    // Unlike the perspective case, a znear of 0 is accepted here and replaced further down by a
    // millionth of zfar, so a zfar of 1000 gives 0.001.
    if (!Positive(o.xmag) || !Positive(o.ymag) || !std::isfinite(o.znear) || o.znear < 0.0 ||
        !std::isfinite(o.zfar) || o.zfar <= o.znear) {
      why = "orthographic needs xmag and ymag above 0 and 0 <= znear < zfar";
      return false;
    }
    camera.orthographic = true;
    camera.xmag = static_cast<float>(o.xmag);
    camera.ymag = static_cast<float>(o.ymag);
    // The library's depth needs a near plane in front of the eye.
    camera.znear = static_cast<float>(o.znear > 0.0 ? o.znear : o.zfar * 1e-6);
    camera.zfar = static_cast<float>(o.zfar);
    return true;
  }
  why = "type is neither perspective nor orthographic";
  return false;
}

}  // namespace

// Walks the nodes rather than the camera table, so a camera named by two drawn nodes yields two
// entries and one that no drawn node names is never validated. Both arrays in worlds are indexed
// by node number and must cover every node.
void ReadCameras(const tinygltf::Model& model, const NodeWorlds& worlds,
                 std::vector<ModelCamera>& cameras, Notes& notes) {
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    const int index = model.nodes[n].camera;
    if (index < 0) continue;
    // Tested before reachability, so a dangling index is noted even on a node outside the drawn
    // scene.
    if (static_cast<std::size_t>(index) >= model.cameras.size()) {
      AddNote(notes, "node " + std::to_string(n) + " names camera " + std::to_string(index) +
                         ", which does not exist; left out");
      continue;
    }
    if (!worlds.reached[n]) continue;  // not in the scene that is drawn
    ModelCamera camera;
    std::string why;
    if (!ReadCamera(model.cameras[static_cast<std::size_t>(index)], camera, why)) {
      AddNote(notes, "camera " + std::to_string(index) + ": " + why + "; left out");
      continue;
    }
    camera.node = static_cast<std::int32_t>(n);
    ToLibraryFrame(worlds.world[n], camera.world);
    cameras.push_back(camera);
  }
}

}  // namespace game::detail
