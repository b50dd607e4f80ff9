// An independent CPU model of what the demo must show: the fixed-function lighting model, the
// demo's scene at a given frame, and the generated box read back from its files. Frame tests
// compare captured pixels against it. Left-handed world, y up; pixel row 0 at the top.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "png_image.h"

namespace game::detail {

struct Vec3d {
  double x = 0, y = 0, z = 0;
};

enum class RefLightType { kDirectional, kPoint, kSpot };

struct RefLight {
  RefLightType type = RefLightType::kDirectional;
  Vec3d position;
  Vec3d direction;  // unit, the way the light travels
  std::array<double, 3> diffuse{1, 1, 1};
  std::array<double, 3> specular{1, 1, 1};
  std::array<double, 3> ambient{0.33, 0.33, 0.33};
  double a0 = 0.1, a1 = 0, a2 = 0;  // 1 / (a0 + a1 d + a2 d^2)
  double range = 2000;
  double cosHalfInner = 0, cosHalfOuter = 0;  // cosines of half the cone angles
  double falloff = 1;
};

struct RefMaterial {
  std::array<double, 4> diffuse{1, 1, 1, 1};
  std::array<double, 3> ambient{1, 1, 1};
  std::array<double, 3> specular{0, 0, 0};
  std::array<double, 3> emissive{0, 0, 0};
  double power = 0;
};

struct RefLightSums {
  std::array<double, 3> diffuse{0, 0, 0};
  std::array<double, 3> specular{0, 0, 0};
  std::array<double, 3> ambient{0, 0, 0};
};

// How much of a light reaches a surface point (attenuation within the range, times the spot
// cone), and the unit direction towards it (the normal for a light standing on the point).
double LightReach(const RefLight& light, const Vec3d& surface, const Vec3d& normal, Vec3d& toLight);

// One light's share at a surface point. normal and toEye are unit vectors (or zero, which the
// model must survive); power is the material's specular power.
void AccumulateLight(const RefLight& light, const Vec3d& surface, const Vec3d& normal,
                     const Vec3d& toEye, double power, RefLightSums& sums);

// Linear RGBA: base (mD sum D + mA sum A) + mE + mS sum S, alpha base.a * mD.a.
std::array<double, 4> ShadeReference(const std::array<double, 4>& baseColor,
                                     const RefMaterial& material, const RefLightSums& sums);

double SrgbToLinear(double value);
int LinearToSrgb8(double value);  // clamps to [0, 1] first

// --- The demo's scene ---

inline constexpr int kReferenceWidth = 640;
inline constexpr int kReferenceHeight = 480;

struct DemoSceneState {
  float lightAngle = 0;  // after this many frames, accumulated in float as the demo does
  float modelAngle = 0;
  std::array<RefLight, 3> lights;  // as the shaders see them: directional, spot, point
};

// The scene after `frame` passes of the loop body (frame 1: light angle 0.02).
DemoSceneState DemoSceneAtFrame(int frame);

struct DemoCamera {
  Vec3d eye{400, 200, -400};
  Vec3d xAxis, yAxis, zAxis;  // view basis (LookAtLH)
  double xScale = 0, yScale = 0;
};
DemoCamera MakeDemoCamera();

// Screen position (pixels, continuous: the centre of pixel (c, r) is (c + 0.5, r + 0.5)) of a
// world point; nullopt behind the eye.
std::optional<std::array<double, 2>> ProjectToPixel(const DemoCamera& camera, const Vec3d& world);
// Unit world direction of the ray through a screen position.
Vec3d PixelRay(const DemoCamera& camera, double pixelX, double pixelY);

// --- The box, read from the generated files ---

struct BoxHit {
  int triangle = -1;
  double distance = 0;
  Vec3d position;                   // world
  Vec3d normal, tangent, binormal;  // world, interpolated (not renormalised)
  double u = 0, v = 0;              // texture coordinates
};

struct ExpectedPixel {
  std::array<int, 3> srgb{};
  BoxHit hit;
};

class BoxReference {
 public:
  // Reads folder/normal_box.gltf (via tinygltf), its buffer and its two textures.
  bool Load(const std::string& folder, std::string* error);

  std::optional<BoxHit> Trace(const DemoSceneState& scene, const Vec3d& origin,
                              const Vec3d& direction) const;
  // The colour the demo must show at a pixel's centre; nullopt where the box is not hit.
  std::optional<ExpectedPixel> Expect(const DemoSceneState& scene, int column, int row) const;

  // Bilinear, wrapping; base colour in linear light, normal as stored (0 to 1).
  std::array<double, 4> SampleBaseColor(double u, double v) const;
  std::array<double, 3> SampleNormal(double u, double v) const;

  const RefMaterial& material() const { return material_; }
  int triangleCount() const { return static_cast<int>(triangles_.size()); }

 private:
  struct Corner {
    Vec3d position, normal, tangent, binormal;  // model space, library (left-handed) frame
    double u = 0, v = 0;
  };
  std::vector<std::array<Corner, 3>> triangles_;
  RefMaterial material_;
  std::array<double, 4> baseFactor_{1, 1, 1, 1};
  PngImage baseColor_;
  PngImage normalMap_;
  std::vector<double> baseLinear_;  // per texel, rgba in linear light
};

}  // namespace game::detail

namespace game::detail {

struct ProbePoint {
  int column = 0;
  int row = 0;
  ExpectedPixel expected;
  int face = 0;  // triangle / 2: the box face
};

// Pixels where a frame comparison is robust: on visible faces, well inside a tile's flat middle
// (judged by isTileMiddle on texel coordinates), where the expected colour barely changes from
// one pixel to the next (by at most smoothLevels). At most one per tile and face, the one
// nearest the tile's centre.
using TileMiddleTest = bool (*)(double texelX, double texelY);
std::vector<ProbePoint> FindProbePoints(const BoxReference& box, const DemoSceneState& scene,
                                        TileMiddleTest isTileMiddle, int tilesPerSide,
                                        int smoothLevels = 2);

}  // namespace game::detail
