/*
 * Computes on the CPU the colour a pixel of the demo should show, so frame tests have something to
 * compare captures with. BoxReference::Load turns the glTF box and its two textures into
 * left-handed triangles and linear-light texels. Expect sends a ray through a pixel's centre,
 * finds the nearest triangle with Trace, samples both textures there, sums the lights with
 * AccumulateLight, combines them in ShadeReference and encodes the result as sRGB bytes. Scene and
 * camera are rebuilt by free functions from a frame number and constants, so the box is the one
 * loaded state. FindProbePoints sits on top, calling Expect across the screen to pick pixels that
 * tolerate small differences.
 */
#include "lighting_reference.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace game::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Vectors this short or shorter count as having no direction, which keeps NormalizeOr from
// dividing by zero or magnifying rounding noise.
constexpr double kTinyLength = 1e-6;

Vec3d Add(const Vec3d& a, const Vec3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d Scale(const Vec3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d Cross(const Vec3d& a, const Vec3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec3d& a) { return std::sqrt(Dot(a, a)); }
// Returns the fallback exactly as given, without normalising it, so callers pass a unit vector, or
// zero where a missing direction should contribute nothing to later dot products.
Vec3d NormalizeOr(const Vec3d& a, const Vec3d& fallback) {
  const double length = Length(a);
  return length > kTinyLength ? Scale(a, 1.0 / length) : fallback;
}

// The model's rotation about y as the library builds it (column-major, applied as M * v).
Vec3d RotateY(const Vec3d& p, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // With this sign convention a positive quarter turn takes +x to -z: (1, 0, 0) becomes (0, 0,
  // -1). Being a pure rotation, it serves normals and tangents as well as positions.
  return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
}

// glTF is right-handed; the library's world is the same space seen with z negated.
Vec3d FromGltf(const double* v) { return {v[0], v[1], -v[2]}; }

// Flattens one accessor into doubles, element after element, so vertex i starts at out[i *
// components]. The caller supplies components to match the attribute being read. Integers are
// widened without scaling, and double holds each 32-bit index exactly. On failure out may already
// hold part of the data.
bool ReadAccessor(const tinygltf::Model& model, int index, int components, std::vector<double>& out,
                  std::string* error) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size())) {
    *error = "accessor missing";
    return false;
  }
  const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
  const tinygltf::BufferView& view =
      model.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
  const tinygltf::Buffer& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer));
  const int componentBytes =
      tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
  // In glTF a stride of zero means tightly packed: three floats then give 12 bytes from one
  // element to the next.
  const std::size_t stride = view.byteStride != 0
                                 ? view.byteStride
                                 : static_cast<std::size_t>(componentBytes * components);
  out.clear();
  for (std::size_t element = 0; element < accessor.count; ++element) {
    const std::size_t start = view.byteOffset + accessor.byteOffset + element * stride;
    // Tests the end of the element rather than its start, so a last element that is cut short is
    // refused before any of its bytes are read.
    if (start + static_cast<std::size_t>(componentBytes * components) > buffer.data.size()) {
      *error = "accessor past its buffer";
      return false;
    }
    for (int c = 0; c < components; ++c) {
      const unsigned char* at =
          buffer.data.data() + start + static_cast<std::size_t>(c * componentBytes);
      switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
          float value;
          // Copying the bytes avoids reading through a cast pointer, which would need the buffer
          // position to be aligned for the type.
          std::memcpy(&value, at, sizeof(value));
          out.push_back(value);
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t value;
          std::memcpy(&value, at, sizeof(value));
          out.push_back(value);
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          std::uint32_t value;
          std::memcpy(&value, at, sizeof(value));
          out.push_back(value);
          break;
        }
        default:
          *error = "unexpected component type";
          return false;
      }
    }
  }
  return true;
}

// Overwrites just the components the file provides. A missing key leaves out untouched and a
// shorter array leaves its tail, so the defaults of RefMaterial survive; components beyond N are
// ignored.
template <std::size_t N>
void ReadExtrasColour(const tinygltf::Value& extras, const char* key, std::array<double, N>& out) {
  if (!extras.Has(key)) return;
  const tinygltf::Value& value = extras.Get(key);
  for (std::size_t i = 0; i < N && i < value.ArrayLen(); ++i) {
    out[i] = value.Get(static_cast<int>(i)).GetNumberAsDouble();
  }
}

// Reporting success lets tinygltf finish loading the model without pixel data. Load later needs
// just each image's uri, which ImagePath turns into a file path.
bool SkipImages(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
  return true;  // decoded separately with stb_image, straight from the files
}

// Follows glTF's two steps, texture to image to uri. An unset or out-of-range index at either step
// gives an empty path.
std::string ImagePath(const tinygltf::Model& model, const std::string& folder, int textureIndex) {
  if (textureIndex < 0 || textureIndex >= static_cast<int>(model.textures.size())) return {};
  const int source = model.textures[static_cast<std::size_t>(textureIndex)].source;
  if (source < 0 || source >= static_cast<int>(model.images.size())) return {};
  return folder + "/" + model.images[static_cast<std::size_t>(source)].uri;
}

// The four texels around (u, v) with their weights; the texture repeats.
template <typename Fetch>
void Bilinear(int width, int height, double u, double v, Fetch fetch) {
  // Texel centres lie at half-integers, hence the shift by 0.5. For width 4 and u = 0, x is -0.5,
  // so x0 is -1 and fx is 0.5: columns 3 and 0 each get half the horizontal weight.
  const double x = u * width - 0.5;
  const double y = v * height - 0.5;
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const double fx = x - x0;
  const double fy = y - y0;
  // The % operator keeps the sign of a negative operand, so -1 % 4 is -1 and needs the size added
  // to land on column 3.
  auto wrap = [](double i, int size) {
    const int value = static_cast<int>(i) % size;
    return value < 0 ? value + size : value;
  };
  const int c0 = wrap(x0, width), c1 = wrap(x0 + 1, width);
  const int r0 = wrap(y0, height), r1 = wrap(y0 + 1, height);
  fetch(c0, r0, (1 - fx) * (1 - fy));
  fetch(c1, r0, fx * (1 - fy));
  fetch(c0, r1, (1 - fx) * fy);
  fetch(c1, r1, fx * fy);
}

}  // namespace

// Directional lights have no position, so neither range nor attenuation touches them and their
// strength stays 1. The result for the other types is not capped at 1: the demo's point light,
// with a0 = 0.86, gives about 1.16 anywhere in its range.
double LightReach(const RefLight& light, const Vec3d& surface, const Vec3d& normal,
                  Vec3d& toLight) {
  double strength = 1.0;
  if (light.type == RefLightType::kDirectional) {
    toLight = NormalizeOr(Scale(light.direction, -1.0), normal);
  } else {
    const Vec3d offset = Sub(light.position, surface);
    const double distance = Length(offset);
    toLight = NormalizeOr(offset, normal);
    // A point exactly at the range is still lit; beyond it the light drops to zero at once, with
    // no fade.
    if (distance > light.range) {
      strength = 0.0;
    } else {
      const double denominator = light.a0 + light.a1 * distance + light.a2 * distance * distance;
      strength = denominator > 0.0 ? 1.0 / std::max(denominator, 1e-6) : 1.0;
    }
    if (light.type == RefLightType::kSpot) {
      // The cosine of the angle between the cone's axis and the line from the light to the
      // surface. Cosines shrink as angles grow, so a larger rho is nearer the axis and
      // cosHalfInner is the larger limit.
      const double rho = -Dot(toLight, light.direction);
      double spot;
      if (rho <= light.cosHalfOuter) {
        spot = 0.0;
      } else if (rho >= light.cosHalfInner) {
        spot = 1.0;
      } else {
        // With the demo's limits, about 0.9394 and 0.9553, a rho of 0.947 gives a fraction near
        // 0.48. Equal limits do not reach this division, because the two tests above then cover
        // each value of rho.
        const double fraction =
            (rho - light.cosHalfOuter) / (light.cosHalfInner - light.cosHalfOuter);
        spot = light.falloff > 0.0 ? std::pow(fraction, light.falloff) : 1.0;
      }
      strength *= spot;
    }
  }
  return strength;
}

void AccumulateLight(const RefLight& light, const Vec3d& surface, const Vec3d& normal,
                     const Vec3d& toEye, double power, RefLightSums& sums) {
  Vec3d toLight;
  const double strength = LightReach(light, surface, normal, toLight);
  const double nDotL = Dot(normal, toLight);
  // Ambient is added before the facing test, so a surface turned away from the light still
  // receives it. It is scaled by strength, so range, attenuation and the spot cone limit it too.
  for (int c = 0; c < 3; ++c) sums.ambient[c] += light.ambient[c] * strength;
  if (nDotL <= 0.0) return;
  const Vec3d halfVector = NormalizeOr(Add(toLight, toEye), normal);
  const double nDotH = std::max(Dot(normal, halfVector), 0.0);
  // A power of zero makes the highlight 1 wherever the surface faces the light. The specular sum
  // uses this factor without nDotL, unlike the diffuse sum.
  const double highlight = power > 0.0 ? std::pow(nDotH, power) : 1.0;
  for (int c = 0; c < 3; ++c) {
    sums.diffuse[c] += light.diffuse[c] * nDotL * strength;
    sums.specular[c] += light.specular[c] * highlight * strength;
  }
}

// The texture colour scales diffuse and ambient but not emissive or specular, so a highlight stays
// visible on a black texel. Values above 1 pass through here and are clamped in LinearToSrgb8.
std::array<double, 4> ShadeReference(const std::array<double, 4>& baseColor,
                                     const RefMaterial& material, const RefLightSums& sums) {
  std::array<double, 4> colour{};
  for (int c = 0; c < 3; ++c) {
    colour[c] = baseColor[c] * (material.diffuse[c] * sums.diffuse[c] +
                                material.ambient[c] * sums.ambient[c]) +
                material.emissive[c] + material.specular[c] * sums.specular[c];
  }
  colour[3] = baseColor[3] * material.diffuse[3];
  return colour;
}

// Expects a value from 0 to 1, not a byte: a stored 128 is passed as 128 / 255 and becomes about
// 0.216.
double SrgbToLinear(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Rounds to the nearest level rather than truncating; linear 0.5 encodes to about 0.7354, which
// times 255 is 187.5 and gives 188.
int LinearToSrgb8(double value) {
  const double linear = std::clamp(value, 0.0, 1.0);
  const double encoded =
      linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(encoded * 255.0));
}

DemoSceneState DemoSceneAtFrame(int frame) {
  DemoSceneState scene;
  // Repeated float addition gathers rounding error that a single multiplication by frame would not
  // reproduce, so the angles must be stepped one frame at a time. Frame 0 leaves both at zero.
  for (int i = 0; i < frame; ++i) {
    scene.lightAngle += 0.02f;
    scene.modelAngle += 0.002f;
  }
  const float s = std::sin(scene.lightAngle);
  const float c = std::cos(scene.lightAngle);

  RefLight& directional = scene.lights[0];
  directional.type = RefLightType::kDirectional;
  directional.direction = NormalizeOr({-1, -1, 0}, {});

  RefLight& spot = scene.lights[1];
  spot.type = RefLightType::kSpot;
  // The spot circles the x axis at radius 700 and points back at the origin. At angle 0 it stands
  // at (0, 700, 0) shining along (0, -1, 0).
  const float spotY = 700.0f * c;
  const float spotZ = 700.0f * s;
  spot.position = {0, spotY, spotZ};
  spot.direction = NormalizeOr({0, -spotY, -spotZ}, {});
  spot.ambient = {0, 0, 0};
  spot.diffuse = {0, 1, 0};
  spot.range = 1000;
  spot.a0 = 0.391586;
  spot.a1 = 0.001662;
  spot.a2 = 0;
  // The cone angles are full angles in radians, while LightReach compares against the axis, hence
  // the halving.
  spot.cosHalfOuter = std::cos(0.7 / 2);
  spot.cosHalfInner = std::cos(0.6 / 2);
  spot.falloff = 1;

  RefLight& point = scene.lights[2];
  point.type = RefLightType::kPoint;
  // Circles the y axis at radius 600, starting at (0, 0, 600). Its colours are left at the
  // RefLight defaults, so unlike the spot it adds ambient light.
  point.position = {600.0f * s, 0, 600.0f * c};
  point.range = 1000;
  point.a0 = 0.86;
  point.a1 = 0;
  point.a2 = 0;
  return scene;
}

DemoCamera MakeDemoCamera() {
  DemoCamera camera;
  const Vec3d target{0, 0, 0};
  const Vec3d up{0, 1, 0};
  // For the default eye the offset to the target is (-400, -200, 400), of length 600, so zAxis is
  // about (-0.667, -0.333, 0.667). The order of both cross products below sets a left-handed
  // basis; swapping operands would mirror the picture.
  camera.zAxis = NormalizeOr(Sub(target, camera.eye), {});
  camera.xAxis = NormalizeOr(Cross(up, camera.zAxis), {});
  camera.yAxis = Cross(camera.zAxis, camera.xAxis);
  camera.yScale = 1.0 / std::tan(kPi / 6.0);
  // Evaluated left to right, so the product is already a double before the division; 480 / 640 on
  // its own would be integer zero. The result is about 1.299 against a yScale of 1.732, for a 60
  // degree vertical view.
  camera.xScale = camera.yScale * kReferenceHeight / kReferenceWidth;
  return camera;
}

std::optional<std::array<double, 2>> ProjectToPixel(const DemoCamera& camera, const Vec3d& world) {
  const Vec3d relative = Sub(world, camera.eye);
  const double depth = Dot(relative, camera.zAxis);
  // Also keeps the divisions below away from zero. Points in front of the eye but off the screen
  // are still returned, with coordinates outside the image.
  if (depth <= 0.0) return std::nullopt;
  const double ndcX = camera.xScale * Dot(relative, camera.xAxis) / depth;
  const double ndcY = camera.yScale * Dot(relative, camera.yAxis) / depth;
  return std::array<double, 2>{(ndcX + 1.0) * 0.5 * kReferenceWidth,
                               (1.0 - ndcY) * 0.5 * kReferenceHeight};
}

Vec3d PixelRay(const DemoCamera& camera, double pixelX, double pixelY) {
  const double ndcX = pixelX / kReferenceWidth * 2.0 - 1.0;
  const double ndcY = 1.0 - pixelY / kReferenceHeight * 2.0;
  // Undoes ProjectToPixel at depth 1: the zAxis term has weight one, and dividing by the scales
  // turns screen offsets into sideways offsets. The centre (320, 240) gives zAxis itself.
  const Vec3d direction =
      Add(Add(Scale(camera.xAxis, ndcX / camera.xScale), Scale(camera.yAxis, ndcY / camera.yScale)),
          camera.zAxis);
  return NormalizeOr(direction, camera.zAxis);
}

// Use the object only after this returns true: a failure part of the way through can leave
// triangles or material values already replaced.
bool BoxReference::Load(const std::string& folder, std::string* error) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  tinygltf::TinyGLTF loader;
  // Must be set before the file is loaded, since tinygltf calls the image loader while parsing.
  loader.SetImageLoader(SkipImages, nullptr);
  tinygltf::Model model;
  std::string warning;
  const std::string path = folder + "/normal_box.gltf";
  if (!loader.LoadASCIIFromFile(&model, error, &warning, path)) {
    *error = path + ": " + *error;
    return false;
  }
  if (model.meshes.size() != 1 || model.meshes[0].primitives.size() != 1 ||
      model.materials.empty()) {
    *error = "expected one mesh with one primitive and a material";
    return false;
  }
  const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
  std::vector<double> positions, normals, tangents, texcoords, indices;
  if (!ReadAccessor(model, primitive.attributes.at("POSITION"), 3, positions, error) ||
      !ReadAccessor(model, primitive.attributes.at("NORMAL"), 3, normals, error) ||
      !ReadAccessor(model, primitive.attributes.at("TANGENT"), 4, tangents, error) ||
      !ReadAccessor(model, primitive.attributes.at("TEXCOORD_0"), 2, texcoords, error) ||
      !ReadAccessor(model, primitive.indices, 1, indices, error)) {
    return false;
  }
  // glTF requires a primitive's attributes to have equal counts, so the position count stands for
  // the other arrays as well.
  const std::size_t vertexCount = positions.size() / 3;
  auto corner = [&](std::size_t i) {
    Corner result;
    result.position = FromGltf(&positions[i * 3]);
    result.normal = FromGltf(&normals[i * 3]);
    result.tangent = FromGltf(&tangents[i * 4]);
    const Vec3d gltfNormal{normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]};
    const Vec3d gltfTangent{tangents[i * 4], tangents[i * 4 + 1], tangents[i * 4 + 2]};
    // glTF: bitangent = cross(normal, tangent) * w, taken in glTF's own frame, then converted.
    const Vec3d gltfBinormal = Scale(Cross(gltfNormal, gltfTangent), tangents[i * 4 + 3]);
    // Negating z is a reflection and flips the sign of cross products. Normal (0, 0, 1) and
    // tangent (1, 0, 0) give (0, 1, 0) here, whereas crossing the converted vectors would give (0,
    // -1, 0).
    result.binormal = {gltfBinormal.x, gltfBinormal.y, -gltfBinormal.z};
    result.u = texcoords[i * 2];
    result.v = texcoords[i * 2 + 1];
    return result;
  };
  triangles_.clear();
  // Triangles keep the order of the index list, which matters because FindProbePoints derives the
  // face from the triangle number. Leftover indices that do not make a full triple are dropped.
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    std::array<Corner, 3> triangle;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto index = static_cast<std::size_t>(indices[i + k]);
      if (index >= vertexCount) {
        *error = "index past the vertices";
        return false;
      }
      triangle[k] = corner(index);
    }
    triangles_.push_back(triangle);
  }

  const tinygltf::Material& material = model.materials[0];
  for (std::size_t c = 0; c < 4 && c < material.pbrMetallicRoughness.baseColorFactor.size(); ++c) {
    baseFactor_[c] = material.pbrMetallicRoughness.baseColorFactor[c];
  }
  for (std::size_t c = 0; c < 3 && c < material.emissiveFactor.size(); ++c) {
    material_.emissive[c] = material.emissiveFactor[c];
  }
  ReadExtrasColour(material.extras, "diffuse", material_.diffuse);
  ReadExtrasColour(material.extras, "ambient", material_.ambient);
  ReadExtrasColour(material.extras, "specular", material_.specular);
  if (material.extras.Has("power"))
    material_.power = material.extras.Get("power").GetNumberAsDouble();

  const std::string basePath =
      ImagePath(model, folder, material.pbrMetallicRoughness.baseColorTexture.index);
  const std::string normalPath = ImagePath(model, folder, material.normalTexture.index);
  if (!ReadPng(basePath, baseColor_, error) || !ReadPng(normalPath, normalMap_, error))
    return false;
  // Decoding happens before filtering, so texels blend in linear light: halfway between black and
  // white is 0.5, shown as 188, not 128. Alpha, each fourth value, is not gamma-encoded and is
  // only scaled.
  baseLinear_.resize(baseColor_.rgba.size());
  for (std::size_t i = 0; i < baseColor_.rgba.size(); ++i) {
    const double stored = baseColor_.rgba[i] / 255.0;
    baseLinear_[i] = (i % 4 == 3) ? stored : SrgbToLinear(stored);
  }
  return true;
}

std::array<double, 4> BoxReference::SampleBaseColor(double u, double v) const {
  std::array<double, 4> sum{};
  Bilinear(baseColor_.width, baseColor_.height, u, v, [&](int column, int row, double weight) {
    const std::size_t at =
        (static_cast<std::size_t>(row) * static_cast<std::size_t>(baseColor_.width) +
         static_cast<std::size_t>(column)) *
        4;
    for (std::size_t c = 0; c < 4; ++c) sum[c] += baseLinear_[at + c] * weight;
  });
  return sum;
}

std::array<double, 3> BoxReference::SampleNormal(double u, double v) const {
  std::array<double, 3> sum{};
  Bilinear(normalMap_.width, normalMap_.height, u, v, [&](int column, int row, double weight) {
    const std::uint8_t* texel = normalMap_.Pixel(column, row);
    // The normal map holds directions rather than colours, so its bytes skip the sRGB decoding;
    // Expect maps them from 0..1 to -1..1.
    for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += texel[c] / 255.0 * weight;
  });
  return sum;
}

std::optional<BoxHit> BoxReference::Trace(const DemoSceneState& scene, const Vec3d& origin,
                                          const Vec3d& direction) const {
  std::optional<BoxHit> nearest;
  const double angle = scene.modelAngle;
  for (std::size_t t = 0; t < triangles_.size(); ++t) {
    const auto& corners = triangles_[t];
    // The stored triangles stay in model space and are turned here on each call, so one loaded box
    // serves scenes of different frames.
    const Vec3d p0 = RotateY(corners[0].position, angle);
    const Vec3d edge1 = Sub(RotateY(corners[1].position, angle), p0);
    const Vec3d edge2 = Sub(RotateY(corners[2].position, angle), p0);
    // The Möller-Trumbore test: solves for the two barycentric weights and the distance together.
    // The determinant may have either sign, so triangles are hit from both sides.
    const Vec3d p = Cross(direction, edge2);
    const double determinant = Dot(edge1, p);
    // A determinant near zero means the ray runs parallel to the triangle or the triangle has no
    // area, and the divisions below would blow up.
    if (std::abs(determinant) < 1e-12) continue;
    const Vec3d s = Sub(origin, p0);
    const double b1 = Dot(s, p) / determinant;
    const Vec3d q = Cross(s, edge1);
    const double b2 = Dot(direction, q) / determinant;
    const double distance = Dot(edge2, q) / determinant;
    if (b1 < 0 || b2 < 0 || b1 + b2 > 1 || distance <= 0) continue;
    // On equal distances, as along a shared edge, the earlier triangle wins, which keeps the
    // reported triangle number repeatable.
    if (nearest && nearest->distance <= distance) continue;
    const double b0 = 1 - b1 - b2;
    // Blends in model space and then rotates once, which equals blending rotated corners because
    // rotation is linear.
    auto blend = [&](Vec3d Corner::*member) {
      return RotateY(Add(Add(Scale(corners[0].*member, b0), Scale(corners[1].*member, b1)),
                         Scale(corners[2].*member, b2)),
                     angle);
    };
    BoxHit hit;
    hit.triangle = static_cast<int>(t);
    hit.distance = distance;
    hit.position = Add(origin, Scale(direction, distance));
    hit.normal = blend(&Corner::normal);
    hit.tangent = blend(&Corner::tangent);
    hit.binormal = blend(&Corner::binormal);
    hit.u = b0 * corners[0].u + b1 * corners[1].u + b2 * corners[2].u;
    hit.v = b0 * corners[0].v + b1 * corners[1].v + b2 * corners[2].v;
    nearest = hit;
  }
  return nearest;
}

std::optional<ExpectedPixel> BoxReference::Expect(const DemoSceneState& scene, int column,
                                                  int row) const {
  static const DemoCamera camera = MakeDemoCamera();
  // Adding 0.5 aims at the pixel's centre; without it the reference would sit half a pixel up and
  // left of the frame.
  const Vec3d ray = PixelRay(camera, column + 0.5, row + 0.5);
  const std::optional<BoxHit> hit = Trace(scene, camera.eye, ray);
  if (!hit) return std::nullopt;
  const Vec3d toEye = NormalizeOr(Sub(camera.eye, hit->position), {0, 1, 0});
  const Vec3d n = NormalizeOr(hit->normal, toEye);
  // Interpolation can leave the three axes neither unit length nor perpendicular. The normal is
  // kept, the tangent loses its part along it, and the binormal loses its parts along both.
  // Starting from the stored binormal preserves its handedness, which a fresh cross product could
  // reverse on mirrored texture coordinates.
  const Vec3d t = NormalizeOr(Sub(hit->tangent, Scale(n, Dot(n, hit->tangent))), {});
  const Vec3d b = NormalizeOr(
      Sub(Sub(hit->binormal, Scale(n, Dot(n, hit->binormal))), Scale(t, Dot(t, hit->binormal))),
      Cross(n, t));
  const std::array<double, 3> stored = SampleNormal(hit->u, hit->v);
  const Vec3d mapped = Add(Add(Scale(t, stored[0] * 2 - 1), Scale(b, stored[1] * 2 - 1)),
                           Scale(n, stored[2] * 2 - 1));
  const Vec3d shadingNormal = NormalizeOr(mapped, n);

  RefLightSums sums;
  for (const RefLight& light : scene.lights) {
    AccumulateLight(light, hit->position, shadingNormal, toEye, material_.power, sums);
  }
  std::array<double, 4> base = SampleBaseColor(hit->u, hit->v);
  for (std::size_t c = 0; c < 4; ++c) base[c] *= baseFactor_[c];
  const std::array<double, 4> colour = ShadeReference(base, material_, sums);
  ExpectedPixel expected;
  expected.hit = *hit;
  for (std::size_t c = 0; c < 3; ++c) expected.srgb[c] = LinearToSrgb8(colour[c]);
  return expected;
}

}  // namespace game::detail

namespace game::detail {

// Faces are told apart as triangle / 2, so the box must list the two triangles of each face
// together, with at most six faces.
std::vector<ProbePoint> FindProbePoints(const BoxReference& box, const DemoSceneState& scene,
                                        TileMiddleTest isTileMiddle, int tilesPerSide,
                                        int smoothLevels) {
  constexpr int kStep = 2;
  constexpr double kMinFacing = 0.25;  // cosine between the face and the view direction
  const DemoCamera camera = MakeDemoCamera();
  const double textureSize = 512.0;
  struct Best {
    bool found = false;
    double offCentre = 0;
    ProbePoint probe;
  };
  std::vector<Best> best(static_cast<std::size_t>(6 * tilesPerSide * tilesPerSide));
  // Starting at 1 and stopping one short of the edge keeps the 3 by 3 neighbourhood on the screen.
  for (int row = 1; row + 1 < kReferenceHeight; row += kStep) {
    for (int column = 1; column + 1 < kReferenceWidth; column += kStep) {
      const std::optional<ExpectedPixel> centre = box.Expect(scene, column, row);
      if (!centre) continue;
      const BoxHit& hit = centre->hit;
      const Vec3d toEye = NormalizeOr(Sub(camera.eye, hit.position), {});
      // Drops faces seen more than about 75 degrees off their normal, where one pixel spans many
      // texels and a tiny shift changes the colour.
      if (Dot(NormalizeOr(hit.normal, {}), toEye) < kMinFacing) continue;
      const int face = hit.triangle / 2;
      bool robust = true;
      for (int dy = -1; dy <= 1 && robust; ++dy) {
        for (int dx = -1; dx <= 1 && robust; ++dx) {
          // The loop includes the centre itself, which is how its own tile position gets tested.
          // Neighbours are compared with the centre, not with each other, so two of them may
          // differ by up to twice smoothLevels.
          const std::optional<ExpectedPixel> neighbour = box.Expect(scene, column + dx, row + dy);
          robust = neighbour && neighbour->hit.triangle / 2 == face &&
                   isTileMiddle(neighbour->hit.u * textureSize, neighbour->hit.v * textureSize);
          for (std::size_t c = 0; c < 3 && robust; ++c) {
            robust = std::abs(neighbour->srgb[c] - centre->srgb[c]) <= smoothLevels;
          }
        }
      }
      if (!robust) continue;
      const double tileU = hit.u * tilesPerSide;
      const double tileV = hit.v * tilesPerSide;
      // The clamp matters at a coordinate of exactly 1: with 8 tiles it gives 8, which is brought
      // back to tile 7.
      const int tileX = std::clamp(static_cast<int>(tileU), 0, tilesPerSide - 1);
      const int tileY = std::clamp(static_cast<int>(tileV), 0, tilesPerSide - 1);
      const double offCentre = std::hypot(tileU - tileX - 0.5, tileV - tileY - 0.5);
      // Slots run by face, then tile row, then tile column. With 8 tiles per side, face 3, row 2,
      // column 5 lands in (3 * 8 + 2) * 8 + 5 = 213.
      const int tileIndex = (face * tilesPerSide + tileY) * tilesPerSide + tileX;
      Best& slot = best[static_cast<std::size_t>(tileIndex)];
      // The strict comparison keeps the first pixel in scan order when two are equally near the
      // centre.
      if (!slot.found || offCentre < slot.offCentre) {
        slot.found = true;
        slot.offCentre = offCentre;
        slot.probe = ProbePoint{column, row, *centre, face};
      }
    }
  }
  // Tiles without a robust pixel are left out, so the result may be empty. The order follows the
  // slots, not the screen.
  std::vector<ProbePoint> probes;
  for (const Best& slot : best) {
    if (slot.found) probes.push_back(slot.probe);
  }
  return probes;
}

}  // namespace game::detail
