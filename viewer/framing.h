// Where the viewer puts its camera and light for a model's bounding sphere. All in the library's
// left-handed frame, which is glTF's with z negated; yaw and pitch are read in glTF's own frame,
// so yaw 0, pitch 0 looks from glTF's +z towards -z as glTF viewers do.
#pragma once

#include <game/game.h>

namespace model_viewer {

inline constexpr float kFill = 0.8F;  // of the window height the bounding sphere spans
// Short of straight up or down, where the look-at has no "right".
inline constexpr float kMaxPitch = 1.55F;
inline constexpr float kNearestZoom = 0.47F;  // camera 1.12 radii from the centre: still outside
inline constexpr float kFarthestZoom = 20.0F;

struct Orbit {
  float yaw = 0.0F;
  float pitch = 0.0F;  // clamped to +-kMaxPitch by FrameSphere
  float zoom = 1.0F;   // distance over the framing distance; clamped to the two limits above
};

struct CameraView {
  game::Vector eye{0, 0, 0};
  game::Vector target{0, 0, 0};
  game::Vector lightDirection{0, 0, 1};  // travelling from over the camera's upper-left shoulder
  float nearPlane = 1.0F;
  float farPlane = 2.0F;
};

// The distance from which a sphere of this radius spans kFill of the height of the library's
// view (vertical field of view pi/3).
float FramingDistance(float radius);

// The view of the sphere from the orbit's direction; radius > 0.
CameraView FrameSphere(game::Vector centre, float radius, const Orbit& orbit);

}  // namespace model_viewer
