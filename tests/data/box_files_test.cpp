// The generated box: a well-formed glTF cube with consistent frames and textures, a normal map
// that follows its height field, and the same bytes on every run.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "box_generator.h"
#include "png_image.h"
#include "test_files.h"

namespace game::detail {
namespace {

// Doubles, so the vector sums add next to no rounding of their own to the floats read from the
// file.
struct V3 {
  double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: x cross y gives +z and y cross x gives -z. The winding and binormal checks below
// rest on that sign.
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Scaled(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }

// Follows accessor to view to buffer and copies the elements out as one flat array, so component k
// of element i sits at i * components + k. The accessor must hold tightly packed floats, because
// neither the component type nor a stride is consulted here.
std::vector<float> Floats(const tinygltf::Model& model, int accessorIndex) {
  const auto& accessor = model.accessors.at(static_cast<std::size_t>(accessorIndex));
  const auto& view = model.bufferViews.at(static_cast<std::size_t>(accessor.bufferView));
  const auto& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer));
  const std::size_t components = static_cast<std::size_t>(
      tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type)));
  std::vector<float> values(accessor.count * components);
  // The accessor's offset counts from its view and the view's from the buffer, so both are added.
  const std::size_t start = view.byteOffset + accessor.byteOffset;
  // Compared in bytes: 24 positions of three floats take 288 bytes after start.
  EXPECT_LE(start + values.size() * sizeof(float), buffer.data.size());
  std::memcpy(values.data(), buffer.data.data() + start, values.size() * sizeof(float));
  return values;
}

// Loads the glTF afresh for each test, so no test sees a model changed by another. A failed ASSERT
// in SetUp keeps the test body from running on a half-loaded model.
class BoxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::string warning;
    tinygltf::TinyGLTF loader;
    ASSERT_TRUE(loader.LoadASCIIFromFile(&model_, &error, &warning,
                                         std::string(GAME_RUN_DIR) + "/" + kBoxGltfName))
        << error;
    // A loader warning fails the test as well, though the body still runs because the model did
    // load.
    EXPECT_TRUE(warning.empty()) << warning;
  }
  tinygltf::Model model_;
};

// A cube has 8 corners, but each is shared by three faces with different normals, so vertices
// cannot be shared between faces: 6 faces * 4 corners = 24 vertices. The indices are 6 faces * 2
// triangles * 3 = 36.
TEST_F(BoxFileTest, HoldsOneTexturedCubeWithTheAttributesTheLibraryNeeds) {
  ASSERT_EQ(model_.meshes.size(), 1u);
  ASSERT_EQ(model_.meshes[0].primitives.size(), 1u);
  const tinygltf::Primitive& primitive = model_.meshes[0].primitives[0];
  EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
  struct Attribute {
    const char* name;
    int type;
  };
  for (const Attribute& attribute :
       {Attribute{"POSITION", TINYGLTF_TYPE_VEC3}, Attribute{"NORMAL", TINYGLTF_TYPE_VEC3},
        Attribute{"TANGENT", TINYGLTF_TYPE_VEC4}, Attribute{"TEXCOORD_0", TINYGLTF_TYPE_VEC2}}) {
    SCOPED_TRACE(attribute.name);
    // Must stop here if the attribute is absent, because the at() below would throw.
    ASSERT_EQ(primitive.attributes.count(attribute.name), 1u);
    const auto& accessor =
        model_.accessors.at(static_cast<std::size_t>(primitive.attributes.at(attribute.name)));
    EXPECT_EQ(accessor.count, 24u);
    EXPECT_EQ(accessor.type, attribute.type);
    EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
  }
  const auto& indices = model_.accessors.at(static_cast<std::size_t>(primitive.indices));
  EXPECT_EQ(indices.count, 36u);
  EXPECT_EQ(indices.type, TINYGLTF_TYPE_SCALAR);

  ASSERT_EQ(model_.materials.size(), 1u);
  const tinygltf::Material& material = model_.materials[0];
  // A white factor leaves the base colour texture unscaled, and a zero emissive factor adds no
  // light of its own.
  EXPECT_EQ(material.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(material.emissiveFactor, (std::vector<double>{0, 0, 0}));
  for (const char* key : {"diffuse", "ambient", "specular"}) {
    ASSERT_TRUE(material.extras.Has(key)) << key;
    EXPECT_EQ(material.extras.Get(key).ArrayLen(), 4u) << key;
  }
  const double ambient = material.extras.Get("ambient").Get(0).GetNumberAsDouble();
  EXPECT_GT(ambient, 0.1);  // dim faces stay readable
  EXPECT_LT(ambient, 0.6);
  EXPECT_NEAR(material.extras.Get("power").GetNumberAsDouble(), 20.0, 5.0);

  // Both textures decode (tinygltf's own decoder here) to square images of the generator's size.
  for (int textureIndex :
       {material.pbrMetallicRoughness.baseColorTexture.index, material.normalTexture.index}) {
    // tinygltf leaves the index at -1 when the material names no texture, which must not reach the
    // cast to size_t.
    ASSERT_GE(textureIndex, 0);
    const auto& texture = model_.textures.at(static_cast<std::size_t>(textureIndex));
    const auto& image = model_.images.at(static_cast<std::size_t>(texture.source));
    EXPECT_EQ(image.width, kBoxTextureSize) << image.uri;
    EXPECT_EQ(image.height, kBoxTextureSize) << image.uri;
  }
  EXPECT_NE(material.pbrMetallicRoughness.baseColorTexture.index, material.normalTexture.index);
}

// Every triangle faces outwards counter-clockwise, lies on the cube of edge 250, and its tangent
// runs along +u and its binormal (cross(normal, tangent) * w) along +v.
TEST_F(BoxFileTest, TrianglesAreOutwardWithTangentFramesFollowingTheTexture) {
  const tinygltf::Primitive& primitive = model_.meshes[0].primitives[0];
  const std::vector<float> positions = Floats(model_, primitive.attributes.at("POSITION"));
  const std::vector<float> normals = Floats(model_, primitive.attributes.at("NORMAL"));
  const std::vector<float> tangents = Floats(model_, primitive.attributes.at("TANGENT"));
  const std::vector<float> texcoords = Floats(model_, primitive.attributes.at("TEXCOORD_0"));
  const auto& indexAccessor = model_.accessors.at(static_cast<std::size_t>(primitive.indices));
  const auto& indexView = model_.bufferViews.at(static_cast<std::size_t>(indexAccessor.bufferView));
  // The copy below fills 16-bit values, so any other index width would be misread.
  ASSERT_EQ(indexAccessor.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
  std::vector<std::uint16_t> indices(indexAccessor.count);
  std::memcpy(indices.data(),
              model_.buffers[0].data.data() + indexView.byteOffset + indexAccessor.byteOffset,
              indices.size() * sizeof(std::uint16_t));

  auto position = [&](std::size_t i) {
    return V3{positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]};
  };
  for (std::size_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    const V3 p = position(i);
    // On the surface of a centred cube the largest coordinate is half the edge, 250 / 2 = 125.
    // That value is exact in a float, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}), 125.0);
    EXPECT_NEAR(Length({normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]}), 1.0, 1e-6);
    EXPECT_NEAR(Length({tangents[i * 4], tangents[i * 4 + 1], tangents[i * 4 + 2]}), 1.0, 1e-6);
    // The fourth component holds only the handedness, +1 or -1, that picks the binormal's side.
    EXPECT_EQ(std::abs(tangents[i * 4 + 3]), 1.0F);
  }
  // Counts how often the triangles use each vertex, so that one left out of the index list is
  // noticed at the end.
  std::vector<int> used(24, 0);
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    SCOPED_TRACE(t / 3);
    const std::size_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    // Fatal, because these indices address the vertex arrays in the next lines.
    ASSERT_LT(std::max({a, b, c}), 24u);
    ++used[a], ++used[b], ++used[c];
    const V3 pa = position(a), pb = position(b), pc = position(c);
    const V3 e1 = Sub(pb, pa), e2 = Sub(pc, pa);
    const V3 faceNormal = Cross(e1, e2);
    const V3 normal{normals[a * 3], normals[a * 3 + 1], normals[a * 3 + 2]};
    // The stored normal has unit length, so dividing by the face normal's length leaves the cosine
    // between them. 0.999 allows about 2.6 degrees, and a triangle wound the other way gives about
    // -1.
    EXPECT_GT(Dot(faceNormal, normal) / Length(faceNormal), 0.999);  // CCW seen from outside
    // The dot product is the face plane's distance from the centre, 125 here. A normal pointing
    // inwards would give -125.
    EXPECT_GT(Dot(pa, normal), 124.9);                               // normal points outwards
    // Solve e = du * dP/du + dv * dP/dv for the surface directions of +u and +v.
    const double du1 = texcoords[b * 2] - texcoords[a * 2],
                 dv1 = texcoords[b * 2 + 1] - texcoords[a * 2 + 1];
    const double du2 = texcoords[c * 2] - texcoords[a * 2],
                 dv2 = texcoords[c * 2 + 1] - texcoords[a * 2 + 1];
    const double det = du1 * dv2 - du2 * dv1;
    // A zero determinant means the triangle has no area in texture space, so the division below
    // would have no answer.
    ASSERT_NE(det, 0.0);
    // Cramer's rule on the two edges. With (du1, dv1) = (1, 0) and (du2, dv2) = (1, 1) the
    // determinant is 1, alongU is e1 and alongV is e2 - e1.
    const V3 alongU = Scaled(Sub(Scaled(e1, dv2), Scaled(e2, dv1)), 1.0 / det);
    const V3 alongV = Scaled(Sub(Scaled(e2, du1), Scaled(e1, du2)), 1.0 / det);
    const V3 tangent{tangents[a * 4], tangents[a * 4 + 1], tangents[a * 4 + 2]};
    const V3 binormal = Scaled(Cross(normal, tangent), tangents[a * 4 + 3]);
    EXPECT_GT(Dot(tangent, alongU) / Length(alongU), 0.999);
    EXPECT_GT(Dot(binormal, alongV) / Length(alongV), 0.999);
    // alongU is the distance covered by one whole unit of u, so 250 means u runs from 0 to 1 over
    // exactly one edge.
    EXPECT_NEAR(Length(alongU), 250.0, 1e-3);  // one texture across the whole face
  }
  for (int count : used) EXPECT_GT(count, 0);
}

TEST(BoxTextures, NormalMapFollowsTheHeightFieldsSlopes) {
  PngImage normalMap;
  std::string error;
  ASSERT_TRUE(ReadPng(std::string(GAME_RUN_DIR) + "/" + kBoxNormalName, normalMap, &error))
      << error;
  ASSERT_EQ(normalMap.width, kBoxTextureSize);
  int steepTexels = 0;
  // Steps of three in both directions visit about one texel in nine, which keeps the test quick
  // and still crosses every tile.
  for (int row = 0; row < kBoxTextureSize; row += 3) {
    for (int column = 0; column < kBoxTextureSize; column += 3) {
      // Heights are sampled around the texel's centre: column 0 is centred at 0.5.
      const float x = static_cast<float>(column) + 0.5F;
      const float y = static_cast<float>(row) + 0.5F;
      // A central difference: the samples lie 0.5 texel apart, so multiplying by 2 turns the
      // height change into a slope per texel.
      const float slopeX = (BoxHeightAt(x + 0.25F, y) - BoxHeightAt(x - 0.25F, y)) * 2.0F;
      const float slopeY = (BoxHeightAt(x, y + 0.25F) - BoxHeightAt(x, y - 0.25F)) * 2.0F;
      const std::uint8_t* texel = normalMap.Pixel(column, row);
      // Maps a byte from 0..255 to -1..1. Zero falls between two bytes, 127 giving about -0.004
      // and 128 about +0.004, so the sign means nothing on flat ground and the checks below wait
      // for a slope above 0.05.
      const double nx = texel[0] / 255.0 * 2 - 1;
      const double ny = texel[1] / 255.0 * 2 - 1;
      const double nz = texel[2] / 255.0 * 2 - 1;
      ASSERT_GT(nz, 0.3) << column << "," << row;  // out of the surface
      // Uphill to the right (+u) tilts the normal to the left, uphill downwards (+v) tilts it up.
      if (std::abs(slopeX) > 0.05F) {
        EXPECT_LT(nx * slopeX, 0.0) << column << "," << row;
        ++steepTexels;
      }
      if (std::abs(slopeY) > 0.05F) {
        EXPECT_LT(ny * slopeY, 0.0) << column << "," << row;
      }
    }
  }
  EXPECT_GT(steepTexels, 1000);  // bevels and tilted tiles everywhere, not a flat map
}

// Samples each tile at its centre and one texel in from its left and top edges. Those edge samples
// must fall in the joint at height 0, while the centre must stand above half the full tile height.
TEST(BoxTextures, TilesAreRaisedAboveSunkenJoints) {
  const float tile = static_cast<float>(kBoxTileTexels);
  for (int tileY = 0; tileY < kBoxTilesPerSide; ++tileY) {
    for (int tileX = 0; tileX < kBoxTilesPerSide; ++tileX) {
      const float left = static_cast<float>(tileX) * tile;
      const float top = static_cast<float>(tileY) * tile;
      const float centre = BoxHeightAt(left + tile / 2, top + tile / 2);
      EXPECT_EQ(BoxHeightAt(left + 1.0F, top + tile / 2), 0.0F);
      EXPECT_EQ(BoxHeightAt(left + tile / 2, top + 1.0F), 0.0F);
      EXPECT_GT(centre, kBoxTileTopHeight / 2);
      EXPECT_TRUE(BoxIsTileMiddle(left + tile / 2, top + tile / 2, 8.0F));
      // Ten texels in from the left edge must not count as tile middle, even with a third argument
      // of 0.
      EXPECT_FALSE(BoxIsTileMiddle(left + 10.0F, top + tile / 2, 0.0F));
    }
  }
}

// Runs the generator twice into separate folders and compares the four files byte for byte, with
// each other and with the copies in GAME_RUN_DIR.
TEST(BoxGenerator, EveryRunWritesTheSameBytes) {
  // The process id keeps test runs at the same time out of each other's folders. Ids are reused,
  // so leftovers are removed first.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("box_determinism_" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  const std::filesystem::path first = root / "first";
  const std::filesystem::path second = root / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  for (const auto& folder : {first, second}) {
    // The quotes keep paths with spaces in one piece when the shell splits the command.
    const std::string command =
        std::string("\"") + MAKE_BOX_PATH + "\" \"" + folder.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const char* name : {kBoxGltfName, kBoxBufferName, kBoxBaseColorName, kBoxNormalName}) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> a, b, built;
    ASSERT_TRUE(test::ReadFileBytes((first / name).string(), a));
    ASSERT_TRUE(test::ReadFileBytes((second / name).string(), b));
    ASSERT_TRUE(test::ReadFileBytes(std::string(GAME_RUN_DIR) + "/" + name, built));
    // Two empty files would compare equal, so emptiness is ruled out first.
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == built);  // the build's own copy too
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace game::detail
