#include "framing.h"

#include <algorithm>
#include <cmath>

namespace model_viewer {
namespace {

constexpr float kPi = 3.14159265358979323846F;
constexpr float kHalfFieldOfView = kPi / 6.0F;  // the library's reset projection

game::Vector Add(game::Vector a, game::Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
game::Vector Scale(game::Vector v, float s) { return {v.x * s, v.y * s, v.z * s}; }
game::Vector Cross(game::Vector a, game::Vector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
game::Vector Normalised(game::Vector v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return Scale(v, 1.0F / length);
}

}  // namespace

float FramingDistance(float radius) {
  // A sphere seen from distance d has the half-angle asin(r / d); on the screen that angle spans
  // tan(asin(r / d)) / tan(fov / 2) of the half-height.
  return radius / std::sin(std::atan(kFill * std::tan(kHalfFieldOfView)));
}

CameraView FrameSphere(game::Vector centre, float radius, const Orbit& orbit) {
  const float pitch = std::clamp(orbit.pitch, -kMaxPitch, kMaxPitch);
  const float zoom = std::clamp(orbit.zoom, kNearestZoom, kFarthestZoom);
  const float distance = FramingDistance(radius) * zoom;
  // glTF's (sin yaw cos pitch, sin pitch, cos yaw cos pitch), with z negated into this frame.
  const game::Vector towardsEye{std::sin(orbit.yaw) * std::cos(pitch), std::sin(pitch),
                                -std::cos(orbit.yaw) * std::cos(pitch)};
  CameraView view;
  view.target = centre;
  view.eye = Add(centre, Scale(towardsEye, distance));

  // Left-handed: with y up and looking along forward, right = up x forward.
  const game::Vector forward = Scale(towardsEye, -1.0F);
  const game::Vector right = Normalised(Cross({0, 1, 0}, forward));
  const game::Vector up = Cross(forward, right);
  view.lightDirection = Normalised(Add(Add(forward, Scale(up, -0.7F)), Scale(right, 0.6F)));

  // The sphere lies between distance - r and distance + r; the margins keep its surface off both
  // clip planes.
  view.nearPlane = std::max((distance - radius) * 0.5F, distance * 1e-3F);
  view.farPlane = (distance + radius) * 1.5F;
  return view;
}

}  // namespace model_viewer
