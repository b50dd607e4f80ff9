// The library's own shading against the CPU reference of glTF's metallic-roughness model
// (tests/support/pbr_reference.h): grids of spheres, a quad reading the metallic-roughness and
// occlusion channels, and unlit colours, drawn headless and read back pixel by pixel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixture_values.h"
#include "lighting_reference.h"
#include "model_data.h"
#include "pbr_reference.h"
#include "scene_fixture.h"

namespace game::test {
namespace {

using detail::MaterialData;
using detail::ModelData;
using detail::RefLight;
using detail::RefLightType;
using detail::RefPbrMaterial;
using detail::Vec3d;

constexpr double kPi = 3.14159265358979323846;
// The reset camera: at (320, 240, -D) looking along +z.
const double kEyeDistance = ResetCameraDistance<double>();
const Vec3d kEye{320, 240, -kEyeDistance};

// With 48 rings and 96 segments both steps are 3.75 degrees. AddSphere and Trace must use the same
// counts, since Trace rebuilds the drawn triangles from them.
constexpr int kRings = 48;     // latitude steps of a sphere
constexpr int kSegments = 96;  // longitude steps
constexpr double kRadius = 40;
constexpr int kGrid = 5;
// Centre to centre, so spheres of radius 40 leave a gap of 12. In the z = 0 plane the grid spans x
// from 96 to 544 and y from 16 to 464, inside the 640 x 480 view.
constexpr double kSpacing = 92;

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not be zero: the length is divided by unchecked.
Vec3d Normalized(const Vec3d& a) {
  const double length = std::sqrt(Dot(a, a));
  return {a.x / length, a.y / length, a.z / length};
}

// Longitude phi from the side facing the camera (-z), latitude theta from the top.
Vec3d SphereDirection(int ring, int segment) {
  // Ring 0 is the top (0, 1, 0) and ring kRings the bottom. Ring 24 with segment 0 points at the
  // camera, (0, 0, -1), and segment 24 on that ring points along +x.
  const double theta = kPi * ring / kRings;
  const double phi = 2 * kPi * segment / kSegments;
  return {std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi)};
}

// One sphere as the reference sees it; the library's copy of the material is built separately by
// PbrMaterial.
struct Sphere {
  Vec3d centre;
  RefPbrMaterial material;
};

// A sphere the way the library draws it: vertices on the sphere with its normals, flat triangles
// between them, clockwise as seen from outside.
void AddSphere(ModelData& model, const Vec3d& centre, const MaterialData& material) {
  // Pushed before the primitive is filled in, which takes the last material's index as its own.
  model.materials.push_back(material);
  // Spheres share one vertex array, so the indices of this one start after the vertices already
  // there.
  const auto first = static_cast<std::uint32_t>(model.vertices.size());
  for (int ring = 0; ring <= kRings; ++ring) {
    // The last segment repeats the direction of segment 0. The doubled column lets a quad use
    // segment + 1 without wrapping, and makes 49 x 97 = 4753 vertices a sphere.
    for (int segment = 0; segment <= kSegments; ++segment) {
      const Vec3d n = SphereDirection(ring, segment);
      const double phi = 2 * kPi * segment / kSegments;
      detail::Vertex v{};
      v.position[0] = static_cast<float>(centre.x + kRadius * n.x);
      v.position[1] = static_cast<float>(centre.y + kRadius * n.y);
      v.position[2] = static_cast<float>(centre.z + kRadius * n.z);
      v.normal[0] = static_cast<float>(n.x);
      v.normal[1] = static_cast<float>(n.y);
      v.normal[2] = static_cast<float>(n.z);
      // The direction in which phi grows: the derivative of (sin phi, -cos phi) in x and z,
      // without the latitude's factor.
      v.tangent[0] = static_cast<float>(std::cos(phi));
      v.tangent[2] = static_cast<float>(std::sin(phi));
      v.binormal[1] = 1.0F;
      model.vertices.push_back(v);
    }
  }
  detail::PrimitiveData primitive;
  primitive.firstIndex = static_cast<std::uint32_t>(model.indices.size());
  // Vertices lie ring by ring, kSegments + 1 to a ring, so at(1, 0) is first + 97.
  const auto at = [&](int ring, int segment) {
    return first + static_cast<std::uint32_t>(ring * (kSegments + 1) + segment);
  };
  for (int ring = 0; ring < kRings; ++ring) {
    for (int segment = 0; segment < kSegments; ++segment) {
      const std::uint32_t tl = at(ring, segment), tr = at(ring, segment + 1);
      const std::uint32_t br = at(ring + 1, segment + 1), bl = at(ring + 1, segment);
      // In the top ring tl and tr are the same pole point, and in the bottom ring br and bl are.
      // The triangle holding both would have no area, so it is left out, which gives 96 x 94 =
      // 9024 triangles a sphere.
      if (ring > 0) model.indices.insert(model.indices.end(), {tl, tr, br});
      if (ring < kRings - 1) model.indices.insert(model.indices.end(), {tl, br, bl});
    }
  }
  // Counted as what was appended since firstIndex, so it stays right whatever earlier spheres
  // added.
  primitive.indexCount = static_cast<std::uint32_t>(model.indices.size()) - primitive.firstIndex;
  primitive.material = static_cast<std::uint32_t>(model.materials.size() - 1);
  model.primitives.push_back(primitive);
}

struct Hit {
  Vec3d position;
  Vec3d normal;  // interpolated, then normalised
  // Index into the spheres passed to Trace, and through it the material to shade with.
  int sphere = -1;
};

// The ray from the eye through a screen position against the flat triangles of the spheres,
// with the normal interpolated across the triangle hit: what the rasteriser does at that point.
std::optional<Hit> Trace(const std::vector<Sphere>& spheres, double pixelX, double pixelY) {
  // The screen point lies on the plane z = 0 at world (pixelX, 480 - pixelY). Subtracting the eye
  // (320, 240, -D) gives this vector; y flips because pixel rows run downwards.
  const Vec3d direction = Normalized({pixelX - 320.0, 240.0 - pixelY, kEyeDistance});
  std::optional<Hit> best;
  // The direction has unit length, so distances are in world units and can be compared between
  // spheres.
  double bestDistance = 1e30;
  for (std::size_t s = 0; s < spheres.size(); ++s) {
    const Vec3d toCentre = Sub(spheres[s].centre, kEye);
    const double along = Dot(toCentre, direction);
    // Pythagoras: the squared distance from the centre to the ray. The flat triangles lie within
    // the sphere, so a ray that misses the sphere can be skipped without trying them.
    const double missSquared = Dot(toCentre, toCentre) - along * along;
    if (missSquared > kRadius * kRadius) continue;
    // The sphere's own hit names the patch of triangles to try: the mesh lies just inside it.
    const double t = along - std::sqrt(kRadius * kRadius - missSquared);
    // The point where the ray enters the true sphere, as a unit direction from the centre, ready
    // to be turned back into ring and segment.
    const Vec3d onSphere = Normalized(
        Sub({kEye.x + direction.x * t, kEye.y + direction.y * t, kEye.z + direction.z * t},
            spheres[s].centre));
    // Rounding can push y just past 1 or -1, where acos gives NaN; the clamp prevents that.
    const double theta = std::acos(std::clamp(onSphere.y, -1.0, 1.0));
    // The inverse of SphereDirection: x over -z is tan phi. atan2 answers between -pi and pi, so
    // negative angles are moved up to match segments counted from 0.
    double phi = std::atan2(onSphere.x, -onSphere.z);
    if (phi < 0) phi += 2 * kPi;
    // Theta of pi / 2 gives ring 24. At the very bottom theta is pi and the result 48, one past
    // the last row; the bounds of the loop below bring that back to row 47.
    const int ringAt = static_cast<int>(theta / kPi * kRings);
    const int segmentAt = static_cast<int>(phi / (2 * kPi) * kSegments);
    // The ray can cross a flat facet in a patch beside the one where it enters the sphere, so the
    // neighbours are tried too. Rings end at the poles and are clamped, while segments wrap
    // around.
    for (int ring = std::max(ringAt - 1, 0); ring <= std::min(ringAt + 1, kRings - 1); ++ring) {
      for (int ds = -1; ds <= 1; ++ds) {
        // Adding kSegments first keeps the remainder from going negative: segment 0 with ds = -1
        // becomes 95.
        const int segment = (segmentAt + ds + kSegments) % kSegments;
        // The same two triangles as in AddSphere, cut along the same diagonal from tl to br. With
        // the other diagonal the surface and the interpolated normals would differ from what is
        // drawn.
        const int corners[2][3][2] = {
            {{ring, segment}, {ring, segment + 1}, {ring + 1, segment + 1}},
            {{ring, segment}, {ring + 1, segment + 1}, {ring + 1, segment}}};
        for (const auto& triangle : corners) {
          Vec3d p[3], n[3];
          for (int k = 0; k < 3; ++k) {
            n[k] = SphereDirection(triangle[k][0], triangle[k][1]);
            // The vertices as the library holds them: floats.
            p[k] = {static_cast<float>(spheres[s].centre.x + kRadius * n[k].x),
                    static_cast<float>(spheres[s].centre.y + kRadius * n[k].y),
                    static_cast<float>(spheres[s].centre.z + kRadius * n[k].z)};
          }
          // The Moller-Trumbore test: solves eye + distance * direction = p0 + u * e1 + v * e2 by
          // Cramer's rule, with det as the common divisor.
          const Vec3d e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
          const Vec3d q = Cross(direction, e2);
          const double det = Dot(e1, q);
          // Near zero the ray runs parallel to the triangle, or the triangle has no area, as at
          // the top pole where tl and tr coincide. The sign of det is not looked at, so both
          // windings count.
          if (std::fabs(det) < 1e-12) continue;
          const Vec3d fromCorner = Sub(kEye, p[0]);
          const double u = Dot(fromCorner, q) / det;
          const Vec3d r = Cross(fromCorner, e1);
          const double v = Dot(direction, r) / det;
          const double distance = Dot(e2, r) / det;
          // A hit inside the triangle has u, v and 1 - u - v all non-negative. Only hits in front
          // of the eye and nearer than the best so far are kept, so the front surface wins over
          // the back and over other spheres.
          if (u < 0 || v < 0 || u + v > 1 || distance <= 0 || distance >= bestDistance) continue;
          bestDistance = distance;
          const double w = 1 - u - v;
          Hit hit;
          hit.position = {kEye.x + direction.x * distance, kEye.y + direction.y * distance,
                          kEye.z + direction.z * distance};
          // The weights are w for corner 0, u for corner 1 and v for corner 2. A blend of unit
          // vectors is shorter than 1, hence the normalising.
          hit.normal = Normalized({w * n[0].x + u * n[1].x + v * n[2].x,
                                   w * n[0].y + u * n[1].y + v * n[2].y,
                                   w * n[0].z + u * n[1].z + v * n[2].z});
          hit.sphere = static_cast<int>(s);
          best = hit;
        }
      }
    }
  }
  return best;
}

// Brings the reference's linear colour to the sRGB bytes the captured picture is compared in.
std::array<int, 3> Srgb(const std::array<double, 3>& linear) {
  return {detail::LinearToSrgb8(linear[0]), detail::LinearToSrgb8(linear[1]),
          detail::LinearToSrgb8(linear[2])};
}

// The reference colour at a screen position, or nothing where no sphere is hit. The sphere index
// is written only on a hit, so on a miss the caller's starting value stays; it may be null when
// not wanted.
std::optional<std::array<int, 3>> Expected(const std::vector<Sphere>& spheres,
                                           const std::vector<RefLight>& lights, double x, double y,
                                           int* sphere) {
  const std::optional<Hit> hit = Trace(spheres, x, y);
  if (!hit) return std::nullopt;
  if (sphere != nullptr) *sphere = hit->sphere;
  // From the surface towards the eye, the opposite way to the traced ray.
  const Vec3d toEye = Normalized(Sub(kEye, hit->position));
  return Srgb(detail::ShadePbrReference(spheres[static_cast<std::size_t>(hit->sphere)].material,
                                        lights, hit->position, hit->normal, toEye));
}

// The tally of one Compare run. Since covered and checked come from the reference alone, a wrong
// picture cannot lower them; it shows in wrong and worst.
struct FrameComparison {
  int covered = 0;  // pixels whose centre shows a sphere
  int checked = 0;  // of those, where the reference is smooth within the pixel
  int wrong = 0;
  // The largest channel difference among checked pixels, including those within the tolerance.
  int worst = 0;
  std::string firstWrong;
};

// Every pixel a sphere covers, against the reference at its centre. Where the reference itself
// changes by more than a few levels within the pixel (silhouettes, the pin-point highlights of
// smooth metals) the rasteriser's float arithmetic may land either way: those are not judged.
FrameComparison Compare(const Picture& picture, const std::vector<Sphere>& spheres,
                        const std::vector<RefLight>& lights, int tolerance) {
  FrameComparison result;
  for (int row = 0; row < picture.height; ++row) {
    for (int column = 0; column < picture.width; ++column) {
      int sphere = -1;
      // Pixel centres lie at half coordinates: column 0 is sampled at x = 0.5.
      const auto centre = Expected(spheres, lights, column + 0.5, row + 0.5, &sphere);
      if (!centre) continue;
      ++result.covered;
      bool smooth = true;
      // Four more rays towards the pixel's corners probe how much the reference moves within it.
      for (const auto& offset : {std::array<double, 2>{-0.3, -0.3},
                                 {0.3, -0.3},
                                 {-0.3, 0.3},
                                 std::array<double, 2>{0.3, 0.3}}) {
        // Reset for each corner, so a miss leaves -1 and cannot pass for the centre's sphere.
        int near = -1;
        const auto there =
            Expected(spheres, lights, column + 0.5 + offset[0], row + 0.5 + offset[1], &near);
        for (int c = 0; smooth && c < 3; ++c) {
          // The test of there comes first because the colours are read through it. A different
          // sphere counts as an edge even where the colours agree. A channel going from 100 to 105
          // within the pixel is 5 levels, so that pixel is not judged.
          smooth = there && near == sphere && std::abs((*there)[c] - (*centre)[c]) <= 4;
        }
      }
      if (!smooth) continue;
      ++result.checked;
      const unsigned char* pixel = picture.At(column, row);
      int difference = 0;
      for (int c = 0; c < 3; ++c)
        difference = std::max(difference, std::abs(pixel[c] - (*centre)[c]));
      result.worst = std::max(result.worst, difference);
      if (difference > tolerance) {
        // Only the first wrong pixel in reading order is described; the later ones are just
        // counted.
        if (result.wrong++ == 0) {
          result.firstWrong = std::to_string(column) + "," + std::to_string(row) + ": " +
                              std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " +
                              std::to_string(pixel[2]) + " where " + std::to_string((*centre)[0]) +
                              " " + std::to_string((*centre)[1]) + " " +
                              std::to_string((*centre)[2]) + " belongs";
        }
      }
    }
  }
  return result;
}

// Row 0 is the top row, as y points up: (0, 0) gives (136, 424, 0), (2, 2) the middle of the view
// and (4, 4) gives (504, 56, 0).
Vec3d GridCentre(int column, int row) {
  return {320 + (column - 2) * kSpacing, 240 + (2 - row) * kSpacing, 0};
}

// Copies base colour, metallic and roughness only. A test that uses occlusion or emission sets
// those on both the library's and the reference's material itself.
MaterialData PbrMaterial(const RefPbrMaterial& reference) {
  MaterialData material;
  for (int c = 0; c < 3; ++c) material.baseColor[c] = static_cast<float>(reference.baseColor[c]);
  material.metallic = static_cast<float>(reference.metallic);
  material.roughness = static_cast<float>(reference.roughness);
  return material;
}

Color ToColor(const std::array<double, 3>& c) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1};
}

// Fixture that puts the same lights and spheres before the library and the reference. A sphere
// test makes its lights, draws a single frame and then calls ExpectMatches on frame 1.
class PbrShading : public SceneTest {
 protected:
  // The reference's lights made as library lights, the default light off.
  void MakeLights(const std::vector<RefLight>& lights) {
    // The reference knows only the lights in the list, so the default light would add brightness
    // it does not account for.
    ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
    for (const RefLight& light : lights) {
      const Vector position{static_cast<float>(light.position.x),
                            static_cast<float>(light.position.y),
                            static_cast<float>(light.position.z)};
      const Vector direction{static_cast<float>(light.direction.x),
                             static_cast<float>(light.direction.y),
                             static_cast<float>(light.direction.z)};
      const auto a = [&](double value) { return static_cast<float>(value); };
      Handle handle = kInvalidHandle;
      switch (light.type) {
        case RefLightType::kDirectional:
          handle = CreateDirectionalLight(direction);
          break;
        case RefLightType::kPoint:
          handle =
              CreatePointLight(position, a(light.range), a(light.a0), a(light.a1), a(light.a2));
          break;
        case RefLightType::kSpot:
          // The reference keeps cosines of half angles, while this call takes whole angles in
          // radians, the outer one first. A cosHalfOuter of cos(0.7) becomes 1.4.
          handle = CreateSpotLight(position, direction, a(2 * std::acos(light.cosHalfOuter)),
                                   a(2 * std::acos(light.cosHalfInner)), a(light.range),
                                   a(light.a0), a(light.a1), a(light.a2));
          break;
      }
      // Checked before the colours are set, so a light that could not be made is reported here and
      // not by a setter.
      ASSERT_GE(handle, 1);
      ASSERT_EQ(SetLightDiffuse(handle, ToColor(light.diffuse)), 0);
      ASSERT_EQ(SetLightSpecular(handle, ToColor(light.specular)), 0);
      ASSERT_EQ(SetLightAmbient(handle, ToColor(light.ambient)), 0);
    }
  }

  // The two lists run in parallel: materials[s] belongs to spheres[s], so there must be at least
  // as many materials as spheres.
  void DrawSpheres(const std::vector<Sphere>& spheres, const std::vector<MaterialData>& materials) {
    ModelData data;
    for (std::size_t s = 0; s < spheres.size(); ++s)
      AddSphere(data, spheres[s].centre, materials[s]);
    DrawFrame(Upload(data));
  }

  void ExpectMatches(int frame, const std::vector<Sphere>& spheres,
                     const std::vector<RefLight>& lights) {
    // A pixel may be off by 3 levels in a channel before it counts as wrong.
    const FrameComparison result = Compare(Captured(frame), spheres, lights, 3);
    // A sphere covers roughly pi x 40 x 40 = 5000 pixels, so the 15 spheres of the smallest grid
    // make about 75000. The floor makes sure the comparison had something to judge.
    EXPECT_GT(result.covered, 20000);
    // Nearly everything is judged: the unjudged pixels are edges and pin-points.
    EXPECT_GT(result.checked, result.covered * 9 / 10) << result.covered;
    EXPECT_EQ(result.wrong, 0) << "of " << result.checked << ", worst " << result.worst
                               << " levels; first at " << result.firstWrong;
  }
};

// Metallic 0 to 1 across, roughness 0 to 1 down, a copper-ish base colour.
std::vector<Sphere> MetallicRoughnessGrid() {
  std::vector<Sphere> spheres;
  for (int row = 0; row < kGrid; ++row) {
    for (int column = 0; column < kGrid; ++column) {
      Sphere sphere;
      sphere.centre = GridCentre(column, row);
      sphere.material.baseColor = {0.9, 0.55, 0.3};
      // Divided by 4.0 and not 4: whole-number division would give 0 for the first four columns.
      // The steps are 0, 0.25, 0.5, 0.75 and 1.
      sphere.material.metallic = column / 4.0;
      sphere.material.roughness = row / 4.0;
      spheres.push_back(sphere);
    }
  }
  return spheres;
}

// Keeps the order of the spheres, which DrawSpheres relies on to pair them.
std::vector<MaterialData> MaterialsOf(const std::vector<Sphere>& spheres) {
  std::vector<MaterialData> materials;
  materials.reserve(spheres.size());
  for (const Sphere& sphere : spheres) materials.push_back(PbrMaterial(sphere.material));
  return materials;
}

TEST_F(PbrShading, SphereGridUnderOneDirectionalLightMatchesTheReference) {
  RefLight sun;
  // The way the light travels: to the right, down and away from the camera, so the spheres are lit
  // from the upper left in front.
  sun.direction = Normalized({0.5, -0.6, 1.0});
  sun.diffuse = {1.0, 0.95, 0.9};
  sun.specular = {1.0, 0.95, 0.9};
  // With no ambient part the picture shows the direct light alone.
  sun.ambient = {0, 0, 0};
  const std::vector<Sphere> spheres = MetallicRoughnessGrid();
  MakeLights({sun});
  DrawSpheres(spheres, MaterialsOf(spheres));
  ExpectMatches(1, spheres, {sun});
}

TEST_F(PbrShading, SphereGridUnderAPointAndASpotLightMatchesTheReference) {
  RefLight point;
  point.type = RefLightType::kPoint;
  point.position = {500, 420, -150};
  point.diffuse = {0.9, 0.8, 0.6};
  point.specular = {0.9, 0.8, 0.6};
  point.ambient = {0, 0, 0};
  point.a0 = 0.4;
  point.a1 = 0.001;
  point.a2 = 0.0;
  // The farthest sphere centre is about 536 units from this light, so the range cuts nothing off.
  point.range = 2000;
  RefLight spot;
  spot.type = RefLightType::kSpot;
  spot.position = {80, 200, -250};
  // From the lamp to its target, (220, 40, 250) before normalising.
  spot.direction = Normalized(Sub({300, 240, 0}, spot.position));
  spot.diffuse = {0.3, 0.5, 1.0};
  spot.specular = {0.3, 0.5, 1.0};
  spot.ambient = {0, 0, 0};
  spot.a0 = 1.0;
  spot.a1 = 0.0;
  spot.a2 = 0.0;
  spot.range = 2000;
  spot.cosHalfInner = std::cos(0.35);
  // The outer edge lies about 40 degrees off the axis. The bottom left sphere at (136, 56, 0) is
  // about 45 degrees off and the middle one almost on the axis, so the grid takes in the full
  // beam, its fading edge and the dark outside.
  spot.cosHalfOuter = std::cos(0.7);
  // MakeLights passes no falloff to CreateSpotLight, so this value reaches the reference only.
  spot.falloff = 1.0;
  const std::vector<Sphere> spheres = MetallicRoughnessGrid();
  // The shaders see directional, then spot, then point lights: made in that order.
  MakeLights({spot, point});
  DrawSpheres(spheres, MaterialsOf(spheres));
  ExpectMatches(1, spheres, {spot, point});
}

// Row 1: the occlusion texture's R from 0 to 1 at strength 1; row 2: R = 0.2 at strength 0 to 1;
// row 3: the emissive factor at emissive strength 0 to 3 (the loader multiplies it in). One
// directional light with an ambient part, which occlusion darkens and nothing else.
TEST_F(PbrShading, OcclusionAndEmissiveStrengthRowsMatchTheReference) {
  RefLight sun;
  sun.direction = Normalized({0.4, -0.5, 1.0});
  sun.diffuse = {0.6, 0.6, 0.6};
  sun.specular = {0.6, 0.6, 0.6};
  sun.ambient = {0.5, 0.45, 0.4};
  std::vector<Sphere> spheres;
  const std::uint8_t occlusionBytes[5] = {0, 64, 128, 191, 255};
  const double strengths[5] = {0, 0.25, 0.5, 0.75, 1};
  const double emissiveStrengths[5] = {0, 0.5, 1, 2, 3};
  ModelData data;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < kGrid; ++column) {
      Sphere sphere;
      // Uses grid rows 1 to 3, the middle three, at y = 332, 240 and 148.
      sphere.centre = GridCentre(column, row + 1);
      sphere.material.baseColor = {0.7, 0.7, 0.75};
      sphere.material.metallic = 0.5;
      sphere.material.roughness = 0.5;
      MaterialData material = PbrMaterial(sphere.material);
      if (row < 2) {
        // 51 / 255 is exactly 0.2, the R of the second row.
        const std::uint8_t sample = row == 0 ? occlusionBytes[column] : std::uint8_t{51};
        const double strength = row == 0 ? 1.0 : strengths[column];
        detail::ImageData image;
        // One texel is enough: whatever texture coordinate is read, the sample is the same, and
        // AddSphere leaves the coordinates at zero.
        image.width = image.height = 1;
        image.rgba = {sample, 200, 30, 255};  // G and B are not occlusion
        data.images.push_back(image);
        material.occlusionTexture.image = static_cast<std::int32_t>(data.images.size() - 1);
        material.occlusionStrength = static_cast<float>(strength);
        // Strength blends between no occlusion and the sampled value. With R = 0.2, strength 0
        // gives 1, strength 0.5 gives 0.6 and strength 1 gives 0.2.
        sphere.material.occlusion = 1 + strength * (sample / 255.0 - 1);
      } else {
        const double factor[3] = {0.3, 0.2, 0.1};
        for (int c = 0; c < 3; ++c) {
          // The product is stored, as the loader would leave it: at strength 3 the factor becomes
          // (0.9, 0.6, 0.3).
          material.emissive[c] = static_cast<float>(factor[c] * emissiveStrengths[column]);
          sphere.material.emissive[c] = factor[c] * emissiveStrengths[column];
        }
        // Kept beside the factor that already contains it. Multiplying by it again while shading
        // would make the last column's blue 0.9 where the reference has 0.3.
        material.emissiveStrength = static_cast<float>(emissiveStrengths[column]);
      }
      spheres.push_back(sphere);
      // Called directly and not through DrawSpheres, because the images and the spheres must end
      // up in the same ModelData.
      AddSphere(data, sphere.centre, material);
    }
  }
  MakeLights({sun});
  DrawFrame(Upload(data));
  ExpectMatches(1, spheres, {sun});
}

// A quad whose metallic-roughness and occlusion textures are one 2 x 2 image with other R, G and
// B in each quadrant: metallic from B, roughness from G, occlusion from R, whatever the others.
TEST_F(PbrShading, MetallicRoughnessAndOcclusionReadTheirOwnChannels) {
  const std::array<std::array<std::uint8_t, 3>, 4> texels = {
      {{255, 40, 0}, {60, 230, 255}, {150, 120, 60}, {20, 180, 200}}};
  RefLight sun;
  sun.direction = Normalized({0.3, -0.4, 1.0});
  sun.ambient = {0.4, 0.4, 0.4};
  MakeLights({sun});
  ModelData data;
  detail::ImageData image;
  image.width = image.height = 2;
  for (const auto& texel : texels)
    image.rgba.insert(image.rgba.end(), {texel[0], texel[1], texel[2], 255});
  data.images.push_back(image);
  MaterialData material;
  material.baseColor[0] = 0.8F;
  material.baseColor[1] = 0.5F;
  material.baseColor[2] = 0.3F;
  material.metallicRoughnessTexture.image = 0;
  // Nearest filtering keeps each magnified quadrant one flat value; a linear filter would mix
  // neighbouring texels away from the quadrant centres.
  material.metallicRoughnessTexture.sampler.magFilter = detail::TextureFilter::kNearest;
  // Copied after the filter is set, so both textures share the image and the sampler.
  material.occlusionTexture = material.metallicRoughnessTexture;
  data.materials.push_back(material);
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // tl, tr, br, bl
  for (const auto& c : corners) {
    detail::Vertex v{};
    v.position[0] = 320 + c[0] * 200;
    v.position[1] = 240 + c[1] * 200;
    v.normal[2] = -1.0F;
    v.tangent[0] = 1.0F;
    v.binormal[1] = 1.0F;
    // The image's first row is its top one, so v is 0 at the upper corners, while world y is
    // larger there.
    v.texcoord[0] = c[0] < 0 ? 0.0F : 1.0F;
    v.texcoord[1] = c[1] > 0 ? 0.0F : 1.0F;
    data.vertices.push_back(v);
  }
  // Clockwise as the camera sees it, like the spheres' triangles.
  data.indices = {0, 1, 2, 0, 2, 3};
  data.primitives.push_back({0, 6, 0});
  DrawFrame(Upload(data));
  const Picture picture = Captured(1);
  // Quadrant centres, in the image's order: top-left, top-right, bottom-left, bottom-right.
  const int probes[4][2] = {{220, 140}, {420, 140}, {220, 340}, {420, 340}};
  // The shading of quadrant q with metallic, roughness and occlusion read from these channels.
  const auto shade = [&](std::size_t q, const std::array<std::size_t, 3>& channels) {
    // The world point under the probe's pixel centre: pixel (220, 140) is (220.5, 339.5, 0).
    const Vec3d surface{probes[q][0] + 0.5, 480.0 - probes[q][1] - 0.5, 0};
    RefPbrMaterial reference;
    reference.baseColor = {0.8, 0.5, 0.3};
    // The entries of channels name the texel byte for metallic, roughness and occlusion, in that
    // order. Read rightly, the top left quadrant has metallic 0, roughness 40 / 255 and occlusion
    // 1.
    reference.metallic = texels[q][channels[0]] / 255.0;
    reference.roughness = texels[q][channels[1]] / 255.0;
    reference.occlusion = texels[q][channels[2]] / 255.0;
    return detail::ShadePbrReference(reference, {sun}, surface, {0, 0, -1},
                                     Normalized(Sub(kEye, surface)));
  };
  const std::array<std::size_t, 3> right = {2, 1, 0};  // B, G, R
  for (std::size_t q = 0; q < 4; ++q) {
    SCOPED_TRACE("quadrant " + std::to_string(q));
    ExpectPixel(picture, probes[q][0], probes[q][1], ToColor(shade(q, right)), 3);
  }
  // The texels are chosen so that reading any other channel shows in some quadrant.
  for (const auto& wrong :
       {std::array<std::size_t, 3>{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}}) {
    // The largest difference over the four quadrants, as one quadrant that tells the swap apart is
    // enough. The list holds the five other orders of three channels.
    int difference = 0;
    for (std::size_t q = 0; q < 4; ++q) {
      const std::array<int, 3> seen = Srgb(shade(q, wrong));
      const std::array<int, 3> meant = Srgb(shade(q, right));
      for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(seen[c] - meant[c]));
    }
    // More than 8 levels is well beyond the tolerance of 3 above, so a library that swapped
    // channels would fail those probes.
    EXPECT_GT(difference, 8) << "a channel swap the probes cannot tell apart";
  }
}

// Two quads from a file: one KHR_materials_unlit with a flat base colour, one black with an
// emissive factor times KHR_materials_emissive_strength; no light at all. The bytes are the
// file's colours, sRGB encoded (the emission clamped at 1).
constexpr const char* kUnlitAndEmissive = R"({
  "asset": {"version": "2.0"},
  "extensionsUsed": ["KHR_materials_unlit", "KHR_materials_emissive_strength"],
  "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "materials": [
    {"pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.2, 0.8, 1.0]},
     "extensions": {"KHR_materials_unlit": {}}},
    {"pbrMetallicRoughness": {"baseColorFactor": [0, 0, 0, 1], "metallicFactor": 0},
     "emissiveFactor": [0.1, 0.3, 0.6],
     "extensions": {"KHR_materials_emissive_strength": {"emissiveStrength": 2.5}}}],
  "meshes": [{"primitives": [
    {"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0},
    {"attributes": {"POSITION": 3, "NORMAL": 1}, "indices": 2, "material": 1}]}],
  "buffers": [{"uri": "quads.bin", "byteLength": 156}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                  {"buffer": 0, "byteOffset": 48, "byteLength": 48},
                  {"buffer": 0, "byteOffset": 96, "byteLength": 12},
                  {"buffer": 0, "byteOffset": 108, "byteLength": 48}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
     "min": [120, 140, 0], "max": [300, 340, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"},
    {"bufferView": 3, "componentType": 5126, "count": 4, "type": "VEC3",
     "min": [340, 140, 0], "max": [520, 340, 0]}]
})";

TEST_F(PbrShading, UnlitAndEmissiveStrengthFilesShowTheirColours) {
  // Written first to the file: 48 bytes of positions for the left quad, then 48 bytes of normals
  // that both quads share.
  std::vector<float> floats;
  for (const float x0 : {120.0F}) {
    for (const auto& corner : {std::array<float, 2>{0, 0}, {180, 0}, {180, 200}, {0, 200}}) {
      floats.insert(floats.end(), {x0 + corner[0], 140 + corner[1], 0});
    }
  }
  for (int i = 0; i < 4; ++i) floats.insert(floats.end(), {0, 0, 1});
  // Sixteen-bit indices, 12 bytes in all, matching component type 5123 in the JSON; both quads use
  // them.
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::vector<float> second;
  for (const auto& corner : {std::array<float, 2>{0, 0}, {180, 0}, {180, 200}, {0, 200}}) {
    second.insert(second.end(), {340 + corner[0], 140 + corner[1], 0});
  }
  {
    // The inner scope closes the stream, so the bytes are on disk before LoadModel reads them.
    std::ofstream bin(dir_ + "/quads.bin", std::ios::binary);
    // The order of the writes must follow the buffer views: positions at 0, normals at 48, indices
    // at 96 and the second quad at 108, together the 156 bytes the JSON declares.
    bin.write(reinterpret_cast<const char*>(floats.data()),
              static_cast<std::streamsize>(floats.size() * sizeof(float)));
    bin.write(reinterpret_cast<const char*>(indices), sizeof(indices));
    bin.write(reinterpret_cast<const char*>(second.data()),
              static_cast<std::streamsize>(second.size() * sizeof(float)));
    std::ofstream(dir_ + "/quads.gltf") << kUnlitAndEmissive;
  }
  // With the only default light off, what shows comes from the unlit colour and the emission
  // alone.
  ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
  const Handle model = LoadModel((dir_ + "/quads.gltf").c_str());
  ASSERT_GE(model, 1) << LogText();
  DrawFrame(model);
  const Picture picture = Captured(1);
  // Takes linear colours, encodes them as the picture is encoded and allows one level for
  // rounding.
  const auto expectBytes = [&](int x, int y, const std::array<double, 3>& linear) {
    const unsigned char* pixel = picture.At(x, y);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pixel[c], detail::LinearToSrgb8(linear[static_cast<std::size_t>(c)]), 1)
          << "channel " << c << " at " << x << "," << y;
    }
  };
  // The middle of the left quad, which spans x from 120 to 300 and y from 140 to 340; the right
  // one spans x from 340 to 520, with its middle at 430.
  expectBytes(210, 240, {0.5, 0.2, 0.8});
  expectBytes(430, 240, {0.25, 0.75, 1.0});  // 2.5 x (0.1, 0.3, 0.6), the last clamped
}

}  // namespace
}  // namespace game::test
