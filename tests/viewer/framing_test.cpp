// The viewer's camera and light for a bounding sphere, on the CPU.
#include "framing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using game::Vector;
using model_viewer::CameraView;
using model_viewer::FrameSphere;
using model_viewer::Orbit;

constexpr float kPi = 3.14159265358979323846F;

Vector Minus(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vector v) { return std::sqrt(Dot(v, v)); }

TEST(ViewerFraming, EyeSitsInTheOrbitsDirectionReadInGltfsFrame) {
  struct Case {
    float yaw, pitch;
    Vector direction;  // from the centre towards the eye, in the library's frame (z negated)
  };
  const float h = std::sqrt(0.5F);
  const Case cases[] = {
      {0, 0, {0, 0, -1}},         // from glTF's +z
      {kPi / 2, 0, {1, 0, 0}},    // from glTF's +x
      {-kPi / 2, 0, {-1, 0, 0}},  // from glTF's -x
      {kPi, 0, {0, 0, 1}},        // from behind
      {0, kPi / 4, {0, h, -h}},   // from above the front
      {kPi / 2, -kPi / 4, {h, -h, 0}},
      {0, 3.0F, {0, std::sin(model_viewer::kMaxPitch), -std::cos(model_viewer::kMaxPitch)}},
  };
  const Vector centre{0.5F, -2.0F, 7.0F};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << ", pitch " << c.pitch);
    Orbit orbit;
    orbit.yaw = c.yaw;
    orbit.pitch = c.pitch;
    const CameraView view = FrameSphere(centre, 1.5F, orbit);
    EXPECT_EQ(view.target.x, centre.x);
    EXPECT_EQ(view.target.y, centre.y);
    EXPECT_EQ(view.target.z, centre.z);
    const Vector offset = Minus(view.eye, centre);
    const float distance = Length(offset);
    EXPECT_NEAR(distance, model_viewer::FramingDistance(1.5F), 1e-4F);
    EXPECT_NEAR(offset.x / distance, c.direction.x, 1e-5F);
    EXPECT_NEAR(offset.y / distance, c.direction.y, 1e-5F);
    EXPECT_NEAR(offset.z / distance, c.direction.z, 1e-5F);
    // The sphere lies between the planes.
    EXPECT_GT(view.nearPlane, 0.0F);
    EXPECT_LT(view.nearPlane, distance - 1.5F);
    EXPECT_GT(view.farPlane, distance + 1.5F);
    // The light travels away from the camera, downwards and to the right as the camera sees it:
    // it comes from over the upper-left shoulder.
    const Vector forward{-offset.x / distance, -offset.y / distance, -offset.z / distance};
    EXPECT_NEAR(Length(view.lightDirection), 1.0F, 1e-5F);
    EXPECT_GT(Dot(view.lightDirection, forward), 0.5F);
  }
}

TEST(ViewerFraming, SphereSpansEightyPercentOfTheHeightAndZoomKeepsTheEyeOutside) {
  // Seen from d, a sphere of radius r reaches tan(asin(r / d)) / tan(pi / 6) of the half-height.
  for (float radius : {1e-3F, 1.0F, 750.0F}) {
    const float d = model_viewer::FramingDistance(radius);
    EXPECT_NEAR(std::tan(std::asin(radius / d)) / std::tan(kPi / 6.0F), 0.8F, 1e-5F);
  }
  Orbit orbit;
  orbit.zoom = 0.0F;  // as near as the clamp allows
  const CameraView nearest = FrameSphere({0, 0, 0}, 2.0F, orbit);
  EXPECT_GT(Length(nearest.eye), 2.0F * 1.1F);
  EXPECT_GT(nearest.nearPlane, 0.0F);
  EXPECT_LT(nearest.nearPlane, Length(nearest.eye) - 2.0F);
  orbit.zoom = 1e9F;
  const CameraView farthest = FrameSphere({0, 0, 0}, 2.0F, orbit);
  EXPECT_NEAR(Length(farthest.eye),
              model_viewer::FramingDistance(2.0F) * model_viewer::kFarthestZoom, 1e-2F);
}

// The light's direction has a part to the camera's right and a part downwards.
TEST(ViewerFraming, LightComesFromTheUpperLeft) {
  Orbit orbit;  // from glTF's +z: the camera's right is +x, its up +y, forward +z here
  const CameraView view = FrameSphere({0, 0, 0}, 1.0F, orbit);
  EXPECT_GT(view.lightDirection.x, 0.1F);
  EXPECT_LT(view.lightDirection.y, -0.1F);
  EXPECT_GT(view.lightDirection.z, 0.5F);
}

}  // namespace
