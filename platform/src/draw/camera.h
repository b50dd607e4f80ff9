// The library's camera: a left-handed view and a perspective projection mapped onto Vulkan's clip
// space (y down, depth 0 to 1). Matrices are column-major, applied as M * v.
#pragma once

#include <cstdint>

#include "game/game.h"
#include "status.h"

namespace game::detail {

struct CameraState {
  float view[16];
  float projection[16];
  Vector eye;
};

class Camera {
 public:
  Camera();

  // Perspective with vertical fov pi/3, near D/10, far D + 20000, D = (height/2)/tan(pi/6), x
  // scale = y scale * height/width; view from (w/2, h/2, -D) along +z at the target's centre.
  void ResetForTarget(std::uint32_t width, std::uint32_t height);

  // Left-handed look-at with up (0, 1, 0); the projection stays. Success, or kBadArgument
  // (position equal to target, or looking straight along the up axis), which changes nothing.
  Status Place(Vector position, Vector target);

  // Rebuilds the projection with these planes; field of view and aspect stay. Success, or
  // kBadArgument (near <= 0, far <= near, either not finite), which changes nothing.
  Status SetNearFar(float nearPlane, float farPlane);

  // A model file's camera (PlaceCameraFromModel): the view straight from an eye, the direction
  // it looks along and its up (both non-zero and not parallel, which the caller checks), then
  // the projection: perspective with this vertical field of view, or orthographic
  // halfHeight above and below the axis, the width from the target's aspect either way. A far
  // plane of infinity is no far plane (perspective only). Success, or kBadArgument (a field of
  // view not in (0, pi), a half height not above 0, near <= 0, far <= near), which changes
  // nothing. SetNearFar keeps the kind and the field of view; ResetForTarget ends both.
  Status PlaceAsModelCamera(Vector eye, Vector forward, Vector up, bool orthographic,
                            float verticalFieldOfView, float halfHeight, float nearPlane,
                            float farPlane);

  // The target's size now: a changed aspect rebuilds the projection with the planes it has (the
  // view stays); the same aspect changes nothing.
  void FollowTarget(std::uint32_t width, std::uint32_t height);

  const CameraState& State() const { return state_; }
  std::uint64_t Version() const { return version_; }

 private:
  void Project(float nearPlane, float farPlane);

  CameraState state_{};
  float aspect_ = 4.0F / 3.0F;
  float fieldOfView_ = 0.0F;   // vertical, radians (perspective); set by ResetForTarget
  bool orthographic_ = false;  // from a model's camera
  float halfHeight_ = 1.0F;    // orthographic
  float nearPlane_ = 1.0F;
  float farPlane_ = 2.0F;
  std::uint64_t version_ = 1;
};

}  // namespace game::detail
