#include "orbit_controls.h"

#include <algorithm>
#include <cmath>

namespace model_viewer {
namespace {

constexpr float kPi = 3.14159265358979323846F;
constexpr float kTanHalfFieldOfView = 0.57735027F;  // tan(pi / 6), the library's projection

game::Vector Add(game::Vector a, game::Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
game::Vector Scale(game::Vector v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float Length(game::Vector v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The camera's right and up on the screen, in the library's frame, for the orbit's direction.
void ScreenAxes(const Orbit& orbit, game::Vector* right, game::Vector* up) {
  const float pitch = std::clamp(orbit.pitch, -kMaxPitch, kMaxPitch);
  const game::Vector forward{-std::sin(orbit.yaw) * std::cos(pitch), -std::sin(pitch),
                             std::cos(orbit.yaw) * std::cos(pitch)};
  // Left-handed, y up: right = up x forward, then up = forward x right.
  game::Vector r{forward.z, 0.0F, -forward.x};
  r = Scale(r, 1.0F / Length(r));
  *right = r;
  *up = {forward.y * r.z - forward.z * r.y, forward.z * r.x - forward.x * r.z,
         forward.x * r.y - forward.y * r.x};
}

}  // namespace

OrbitControls::OrbitControls(float radius, const Orbit& start, double startTime)
    : radius_(radius), start_(start), lastTime_(startTime) {
  view_.orbit = start;
}

bool OrbitControls::Step(const ControlInput& input) {
  const View before = view_;
  const double elapsed = std::clamp(input.time - lastTime_, 0.0, kLongestStep);
  lastTime_ = input.time;
  const auto seconds = static_cast<float>(elapsed);
  Orbit& orbit = view_.orbit;

  if (input.reset) {
    view_ = View{};
    view_.orbit = start_;
  } else if (input.reframe) {
    view_.pan = {0, 0, 0};
    orbit.zoom = 1.0F;
  }

  const float turn = kKeyOrbitRate * seconds;
  if (input.left) orbit.yaw -= turn;
  if (input.right) orbit.yaw += turn;
  if (input.up) orbit.pitch += turn;
  if (input.down) orbit.pitch -= turn;
  if (input.zoomIn) orbit.zoom *= std::pow(kKeyZoomPerSecond, seconds);
  if (input.zoomOut) orbit.zoom /= std::pow(kKeyZoomPerSecond, seconds);
  if (input.wheel != 0) orbit.zoom *= std::pow(kWheelZoomStep, static_cast<float>(input.wheel));

  // The drag runs from where the pointer was at the previous frame, also in the frame that saw
  // the press: frames read the pointer only once each, and on a slow frame the press and the
  // first motion come in together.
  const bool held = input.orbitButton || input.panButton;
  if (held && seenPointer_ && input.targetHeight > 0) {
    const auto dx = static_cast<float>(input.mouseX - lastX_);
    const auto dy = static_cast<float>(input.mouseY - lastY_);
    const auto height = static_cast<float>(input.targetHeight);
    if (input.orbitButton) {
      // The model turns with the pointer: a drag to the right brings its left side round.
      orbit.yaw -= dx * kDragTurnPerHeight / height;
      orbit.pitch += dy * kDragTurnPerHeight / height;
    } else {
      // The point at the look-at depth follows the pointer.
      const float distance =
          FramingDistance(radius_) * std::clamp(orbit.zoom, kNearestZoom, kFarthestZoom);
      const float perPixel = 2.0F * distance * kTanHalfFieldOfView / height;
      game::Vector right{};
      game::Vector up{};
      ScreenAxes(orbit, &right, &up);
      view_.pan = Add(view_.pan, Add(Scale(right, -dx * perPixel), Scale(up, dy * perPixel)));
    }
  }
  seenPointer_ = true;
  lastX_ = input.mouseX;
  lastY_ = input.mouseY;

  // A yaw held for hours stays small enough for a float to step; the limits stop held keys.
  if (orbit.yaw != before.orbit.yaw) orbit.yaw = std::remainder(orbit.yaw, 2.0F * kPi);
  orbit.pitch = std::clamp(orbit.pitch, -kMaxPitch, kMaxPitch);
  orbit.zoom = std::clamp(orbit.zoom, kNearestZoom, kFarthestZoom);
  return orbit.yaw != before.orbit.yaw || orbit.pitch != before.orbit.pitch ||
         orbit.zoom != before.orbit.zoom || view_.pan.x != before.pan.x ||
         view_.pan.y != before.pan.y || view_.pan.z != before.pan.z;
}

CameraView ViewCamera(game::Vector centre, float radius, const View& view) {
  CameraView camera = FrameSphere(Add(centre, view.pan), radius, view.orbit);
  const float offset = Length(view.pan);
  if (offset > 0.0F) {
    const float distance =
        FramingDistance(radius) * std::clamp(view.orbit.zoom, kNearestZoom, kFarthestZoom);
    const float reach = radius + offset;
    camera.nearPlane = std::max((distance - reach) * 0.5F, distance * 1e-3F);
    camera.farPlane = (distance + reach) * 1.5F;
  }
  return camera;
}

}  // namespace model_viewer
