/*
 * Keeps a view matrix, a projection matrix and the eye position ready for reading, and rebuilds
 * only what a call changes. The setters put the lens settings in the members first and then call
 * Project, which derives the projection from them; the view is stored separately, so moving the
 * camera leaves the lens alone and the reverse. Setters that can refuse check their arguments
 * before storing anything. Each change that is accepted raises version_.
 */
#include "camera.h"

#include <cmath>
#include <cstring>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace game::detail {
namespace {

constexpr float kPi = 3.14159265358979323846F;
constexpr float kVerticalFieldOfView = kPi / 3.0F;

// out is a reference to an array, so sizeof(out) is 64 bytes; as a plain pointer it would be the
// pointer's size.
void Store(const glm::mat4& m, float (&out)[16]) {
  std::memcpy(out, glm::value_ptr(m), sizeof(out));
}

}  // namespace

Camera::Camera() { ResetForTarget(640, 480); }

// For 640 x 480, distance is 240 / tan(pi/6), about 415.7, giving planes near 41.6 and 20415.7. At
// that distance the plane z = 0 fills the view, one unit to a pixel.
void Camera::ResetForTarget(std::uint32_t width, std::uint32_t height) {
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // D uses half the height in whole pixels, as the camera's definition has it.
  const std::uint32_t halfHeight = height / 2;
  const float distance = static_cast<float>(halfHeight) / std::tan(kPi / 6.0F);
  aspect_ = w / h;
  fieldOfView_ = kVerticalFieldOfView;
  // Cleared before Project, which would otherwise build an orthographic matrix after a model's
  // camera.
  orthographic_ = false;
  Project(distance / 10.0F, distance + 20000.0F);

  const glm::vec3 eye(w / 2.0F, h / 2.0F, -distance);
  const glm::vec3 centre(w / 2.0F, h / 2.0F, 0.0F);
  Store(glm::lookAtLH(eye, centre, glm::vec3(0.0F, 1.0F, 0.0F)), state_.view);
  state_.eye = {eye.x, eye.y, eye.z};
  ++version_;
}

void Camera::FollowTarget(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  // Going from 640 x 480 to 1280 x 960 stops here: the projection depends on the ratio alone.
  if (aspect == aspect_) return;
  aspect_ = aspect;
  Project(nearPlane_, farPlane_);
  ++version_;
}

// Reads the members for kind, aspect and lens, so callers set those first. It remembers the planes
// for FollowTarget and leaves version_ to the caller.
void Camera::Project(float nearPlane, float farPlane) {
  nearPlane_ = nearPlane;
  farPlane_ = farPlane;
  glm::mat4 projection;
  if (orthographic_) {
    const float halfWidth = halfHeight_ * aspect_;
    projection =
        glm::orthoLH_ZO(-halfWidth, halfWidth, -halfHeight_, halfHeight_, nearPlane, farPlane);
  } else if (std::isinf(farPlane)) {
    // perspectiveLH_ZO as far runs to infinity: depth (z - near) / z.
    projection = glm::mat4(0.0F);
    const float focal = 1.0F / std::tan(fieldOfView_ / 2.0F);
    projection[0][0] = focal / aspect_;
    projection[1][1] = focal;
    projection[2][2] = 1.0F;
    // Copies view z into w, so the divide yields depth: with near 0.1, z = 0.2 gives 0.5.
    projection[2][3] = 1.0F;
    projection[3][2] = -nearPlane;
  } else {
    projection = glm::perspectiveLH_ZO(fieldOfView_, aspect_, nearPlane, farPlane);
  }
  // Vulkan's clip space has y pointing down: flip the row that produces y.
  for (int column = 0; column < 4; ++column) projection[column][1] = -projection[column][1];
  Store(projection, state_.projection);
}

Status Camera::SetNearFar(float nearPlane, float farPlane) {
  // An infinite far plane is refused here, even when the current projection has one.
  if (!std::isfinite(nearPlane) || !std::isfinite(farPlane) || nearPlane <= 0.0F ||
      farPlane <= nearPlane) {
    return Failure(Reason::kBadArgument);
  }
  Project(nearPlane, farPlane);
  ++version_;
  return Success();
}

Status Camera::PlaceAsModelCamera(Vector eye, Vector forward, Vector up, bool orthographic,
                                  float verticalFieldOfView, float halfHeight, float nearPlane,
                                  float farPlane) {
  // A NaN far plane fails the comparison with near; infinity passes it, and is then allowed for
  // perspective only.
  const bool planesGood = std::isfinite(nearPlane) && nearPlane > 0.0F && farPlane > nearPlane &&
                          (std::isfinite(farPlane) || !orthographic);
  const bool shapeGood = orthographic ? (std::isfinite(halfHeight) && halfHeight > 0.0F)
                                      : (verticalFieldOfView > 0.0F && verticalFieldOfView < kPi);
  if (!planesGood || !shapeGood) return Failure(Reason::kBadArgument);
  orthographic_ = orthographic;
  fieldOfView_ = orthographic ? kVerticalFieldOfView : verticalFieldOfView;
  halfHeight_ = halfHeight;
  Project(nearPlane, farPlane);
  const glm::vec3 from(eye.x, eye.y, eye.z);
  // lookAtLH wants a point, so the direction is added to the eye.
  Store(glm::lookAtLH(from, from + glm::vec3(forward.x, forward.y, forward.z),
                      glm::vec3(up.x, up.y, up.z)),
        state_.view);
  state_.eye = eye;
  ++version_;
  return Success();
}

Status Camera::Place(Vector position, Vector target) {
  const glm::vec3 eye(position.x, position.y, position.z);
  const glm::vec3 centre(target.x, target.y, target.z);
  const glm::vec3 forward = centre - eye;
  // Coordinates that are NaN or overflow show up as a non-finite length.
  const float length = glm::length(forward);
  // lookAtLH divides by |forward| and by |forward x up|: either zero gives a matrix of NaNs.
  if (!std::isfinite(length) || length <= 0.0F ||
      glm::length(glm::cross(forward / length, glm::vec3(0.0F, 1.0F, 0.0F))) < 1e-6F) {
    return Failure(Reason::kBadArgument);
  }
  Store(glm::lookAtLH(eye, centre, glm::vec3(0.0F, 1.0F, 0.0F)), state_.view);
  state_.eye = position;
  ++version_;
  return Success();
}

}  // namespace game::detail
