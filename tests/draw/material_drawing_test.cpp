// Materials on small hand-made models: sampler wrap modes, alpha modes, double-sided faces and
// the emissive texture, drawn headless with the library's own pair and read back.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture_values.h"
#include "scene_fixture.h"
#include "scene_state.h"

namespace game::test {
namespace {

using detail::AlphaMode;
using detail::MaterialData;
using detail::ModelData;
using detail::TextureWrap;

std::uint8_t Byte(float value) { return static_cast<std::uint8_t>(std::lround(value * 255.0F)); }

// An RGBA8 image of these texels, row by row.
std::int32_t AddImage(ModelData& model, std::uint32_t width, std::uint32_t height,
                      const std::vector<Color>& texels) {
  detail::ImageData image;
  image.width = width;
  image.height = height;
  for (const Color& c : texels)
    image.rgba.insert(image.rgba.end(), {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)});
  model.images.push_back(image);
  return static_cast<std::int32_t>(model.images.size() - 1);
}

// A square centred at (x, y, z) with uvs running from uvTopLeft to uvBottomRight, facing the
// reset camera (or, with facingAway, wound and with its normal the other way), with material.
void AddTexturedSquare(ModelData& model, float x, float y, float z, float half,
                       const float (&uvTopLeft)[2], const float (&uvBottomRight)[2],
                       const MaterialData& material, bool facingAway = false) {
  model.materials.push_back(material);
  const auto first = static_cast<std::uint32_t>(model.vertices.size());
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // tl, tr, br, bl
  for (const auto& c : corners) {
    detail::Vertex v{};
    v.position[0] = x + c[0] * half;
    v.position[1] = y + c[1] * half;
    v.position[2] = z;
    v.normal[2] = facingAway ? 1.0F : -1.0F;
    v.tangent[0] = 1.0F;
    v.binormal[1] = 1.0F;  // up the image
    v.texcoord[0] = c[0] < 0 ? uvTopLeft[0] : uvBottomRight[0];
    v.texcoord[1] = c[1] > 0 ? uvTopLeft[1] : uvBottomRight[1];
    model.vertices.push_back(v);
  }
  detail::PrimitiveData primitive;
  primitive.firstIndex = static_cast<std::uint32_t>(model.indices.size());
  primitive.indexCount = 6;
  primitive.material = static_cast<std::uint32_t>(model.materials.size() - 1);
  // Clockwise on the screen faces the camera; the reverse order faces away.
  const std::uint32_t order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
  for (std::uint32_t i : order[facingAway ? 1 : 0]) model.indices.push_back(first + i);
  model.primitives.push_back(primitive);
}

MaterialData Plain(Color color) {
  MaterialData material;
  material.baseColor[0] = color.r;
  material.baseColor[1] = color.g;
  material.baseColor[2] = color.b;
  material.baseColor[3] = color.a;
  return material;
}

// A plain colour shown as it is, whatever the lights (KHR_materials_unlit): for the tests of
// sampling and alpha.
MaterialData Flat(Color color) {
  MaterialData material = Plain(color);
  material.unlit = true;
  return material;
}

class MaterialDrawing : public SceneTest {
 protected:
  // One light that shows base colours as they are: ambient white, no diffuse part (or the
  // reverse with diffuseOnly), the default light off.
  void LightFlat(bool diffuseOnly = false, Vector direction = {0, 0, 1}) {
    ASSERT_EQ(EnableLight(GetDefaultLight(), false), 0);
    const Handle light = CreateDirectionalLight(direction);
    ASSERT_GE(light, 1);
    ASSERT_EQ(SetLightDiffuse(light, diffuseOnly ? kWhite : kBlack), 0);
    ASSERT_EQ(SetLightAmbient(light, diffuseOnly ? kBlack : kWhite), 0);
    ASSERT_EQ(SetLightSpecular(light, kBlack), 0);
  }

  void DrawFrame(const ModelData& data) {
    const Handle model = detail::CreateModelFromData("test model", data);
    ASSERT_GE(model, 1) << LogText();
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawModel(model), 0) << LogText();
    ASSERT_EQ(Present(), 0);
  }
};

// Texture coordinates from -1 to 2 across a 300-unit square over a two-texel image (nearest
// filtering), read at u = -0.25, 0.25, 0.75, 1.25, 1.75: each wrap mode gives its own sequence.
struct WrapCase {
  const char* name;
  TextureWrap wrap;
  bool alongT;  // the image is 1 x 2 and v varies instead of u
  Color expected[5];
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapModes : public MaterialDrawing, public testing::WithParamInterface<WrapCase> {};

TEST_P(WrapModes, RepeatClampOrMirror) {
  const WrapCase& c = GetParam();
  LightFlat();
  ModelData data;
  MaterialData material = Flat(kWhite);
  material.baseColorTexture.image =
      AddImage(data, c.alongT ? 1 : 2, c.alongT ? 2 : 1, {kRed, kBlue});
  material.baseColorTexture.sampler.magFilter = detail::TextureFilter::kNearest;
  material.baseColorTexture.sampler.minFilter = detail::TextureFilter::kNearest;
  // The other axis repeats: a wrong axis picked up would show.
  (c.alongT ? material.baseColorTexture.sampler.wrapT : material.baseColorTexture.sampler.wrapS) =
      c.wrap;
  const float from[2] = {c.alongT ? 0.25F : -1.0F, c.alongT ? -1.0F : 0.25F};
  const float to[2] = {c.alongT ? 0.25F : 2.0F, c.alongT ? 2.0F : 0.25F};
  AddTexturedSquare(data, 320, 240, 0, 150, from, to, material);
  DrawFrame(data);
  const Picture picture = Captured(1);
  for (int i = 0; i < 5; ++i) {
    // u (or v) = -0.25 + 0.5 i lies (0.75 + 0.5 i) / 3 of the way across.
    const int along = 170 + static_cast<int>((0.75F + 0.5F * static_cast<float>(i)) * 100.0F);
    const int x = c.alongT ? 320 : along;
    const int y = c.alongT ? along - 170 + 90 : 240;  // top edge at y = 90 on the screen
    SCOPED_TRACE(std::string(c.name) + " sample " + std::to_string(i));
    ExpectPixel(picture, x, y, c.expected[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samplers, WrapModes,
    testing::Values(
        WrapCase{"RepeatS", TextureWrap::kRepeat, false, {kBlue, kRed, kBlue, kRed, kBlue}},
        WrapCase{"ClampS", TextureWrap::kClampToEdge, false, {kRed, kRed, kBlue, kBlue, kBlue}},
        WrapCase{"MirrorS", TextureWrap::kMirroredRepeat, false, {kRed, kRed, kBlue, kBlue, kRed}},
        WrapCase{"RepeatT", TextureWrap::kRepeat, true, {kBlue, kRed, kBlue, kRed, kBlue}},
        WrapCase{"ClampT", TextureWrap::kClampToEdge, true, {kRed, kRed, kBlue, kBlue, kBlue}},
        WrapCase{"MirrorT", TextureWrap::kMirroredRepeat, true, {kRed, kRed, kBlue, kBlue, kRed}}),
    [](const testing::TestParamInfo<WrapCase>& param) { return std::string(param.param.name); });

// Samplers are made when a model is built, one per distinct setting, and shared after.
TEST_F(MaterialDrawing, SamplersAreMadeOncePerSettingAtBuild) {
  LightFlat();
  const detail::SamplerCache& samplers = detail::Scene().samplers;
  const std::uint32_t before = samplers.Count();
  ModelData data;
  const std::int32_t image = AddImage(data, 2, 1, {kRed, kBlue});
  const float from[2] = {0, 0};
  const float to[2] = {1, 1};
  for (int i = 0; i < 4; ++i) {
    MaterialData material = Flat(kWhite);
    material.baseColorTexture.image = image;
    material.baseColorTexture.sampler.wrapS =
        i < 2 ? TextureWrap::kClampToEdge : TextureWrap::kMirroredRepeat;
    AddTexturedSquare(data, 100.0F + 120.0F * static_cast<float>(i), 240, 0, 40, from, to,
                      material);
  }
  const Handle model = detail::CreateModelFromData("test model", data);
  ASSERT_GE(model, 1) << LogText();
  // Two new settings for the base colour; the default serves the normal and emissive slots.
  EXPECT_EQ(samplers.Count(), before + 2);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawModel(model), 0);
    ASSERT_EQ(Present(), 0);
  }
  EXPECT_EQ(samplers.Count(), before + 2);
}

// More settings than the cache holds: the default sampler stands in for those left over, the
// model is built and drawn, and one line says so, however many builds meet the full cache.
TEST_F(MaterialDrawing, AFullSamplerCacheLeavesTheDefaultInPlaceWithOneLine) {
  LightFlat();
  ModelData data;
  const std::int32_t image = AddImage(data, 2, 1, {kRed, kBlue});
  const float from[2] = {0, 0};
  const float to[2] = {1, 1};
  int square = 0;
  for (const TextureWrap wrapS :
       {TextureWrap::kRepeat, TextureWrap::kClampToEdge, TextureWrap::kMirroredRepeat}) {
    for (const TextureWrap wrapT :
         {TextureWrap::kRepeat, TextureWrap::kClampToEdge, TextureWrap::kMirroredRepeat}) {
      for (const detail::MipmapMode mipmaps :
           {detail::MipmapMode::kLinear, detail::MipmapMode::kNearest, detail::MipmapMode::kNone}) {
        for (const detail::TextureFilter filter :
             {detail::TextureFilter::kLinear, detail::TextureFilter::kNearest}) {
          MaterialData material = Flat(kWhite);
          material.baseColorTexture.image = image;
          material.baseColorTexture.sampler = {filter, filter, mipmaps, wrapS, wrapT};
          const int column = square % 40;
          const int row = square / 40;
          const float x = 8.0F + 16.0F * static_cast<float>(column);
          const float y = 8.0F + 16.0F * static_cast<float>(row);
          AddTexturedSquare(data, x, y, 0, 6, from, to, material);
          ++square;
        }
      }
    }
  }
  ASSERT_GT(square, static_cast<int>(detail::kMaxSamplers));
  const Handle first = detail::CreateModelFromData("test model", data);
  ASSERT_GE(first, 1) << LogText();
  EXPECT_EQ(detail::Scene().samplers.Count(), detail::kMaxSamplers);
  const Handle second = detail::CreateModelFromData("test model", data);
  ASSERT_GE(second, 1) << LogText();
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(first), 0);
  ASSERT_EQ(Present(), 0);
  const std::string line = "texture sampler cache (the default sampler stands in): " +
                           std::string(detail::ReasonText(detail::Reason::kNoRoom));
  const std::string log = LogText();
  const std::size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "written twice: " << log;
}

// A green square of alpha 0.5 in front of an opaque red one, in each alpha mode. The blended
// square comes first in the model: it must still be drawn after the opaque one.
struct AlphaCase {
  const char* name;
  AlphaMode mode;
  float cutoff;
  Color expected;  // linear
};
void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

class AlphaModes : public MaterialDrawing, public testing::WithParamInterface<AlphaCase> {};

TEST_P(AlphaModes, OpaqueMaskOrBlend) {
  const AlphaCase& c = GetParam();
  LightFlat();
  ModelData data;
  MaterialData front = Flat({0, 1, 0, 0.5F});
  front.alphaMode = c.mode;
  front.alphaCutoff = c.cutoff;
  const float from[2] = {0, 0};
  const float to[2] = {1, 1};
  AddTexturedSquare(data, 320, 240, 0, 80, from, to, front);
  AddTexturedSquare(data, 320, 240, 50, 150, from, to, Flat(kRed));
  DrawFrame(data);
  const Picture picture = Captured(1);
  ExpectPixel(picture, 320, 240, c.expected);
  ExpectPixel(picture, 200, 240, kRed);  // only the red square there
}

INSTANTIATE_TEST_SUITE_P(
    Materials, AlphaModes,
    testing::Values(AlphaCase{"OpaqueIgnoresAlpha", AlphaMode::kOpaque, 0.5F, kGreen},
                    AlphaCase{"MaskKeepsAlphaAtTheCutoff", AlphaMode::kMask, 0.5F, kGreen},
                    AlphaCase{"MaskKeepsAlphaAboveTheCutoff", AlphaMode::kMask, 0.4F, kGreen},
                    AlphaCase{"MaskDropsAlphaBelowTheCutoff", AlphaMode::kMask, 0.6F, kRed},
                    AlphaCase{"BlendMixesOverWhatIsBehind", AlphaMode::kBlend, 0.5F,
                              Color{0.5F, 0.5F, 0, 1}}),
    [](const testing::TestParamInfo<AlphaCase>& param) { return std::string(param.param.name); });

// A blended square writes no depth: an opaque square behind it drawn by a later model still
// shows through it.
TEST_F(MaterialDrawing, BlendedSurfacesWriteNoDepth) {
  LightFlat();
  const float from[2] = {0, 0};
  const float to[2] = {1, 1};
  ModelData glass;
  MaterialData front = Flat({0, 1, 0, 0.5F});
  front.alphaMode = AlphaMode::kBlend;
  AddTexturedSquare(glass, 320, 240, 0, 80, from, to, front);
  ModelData wall;
  AddTexturedSquare(wall, 320, 240, 50, 150, from, to, Flat(kRed));
  const Handle glassModel = detail::CreateModelFromData("glass", glass);
  const Handle wallModel = detail::CreateModelFromData("wall", wall);
  ASSERT_GE(glassModel, 1);
  ASSERT_GE(wallModel, 1);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(glassModel), 0);
  ASSERT_EQ(DrawModel(wallModel), 0);
  ASSERT_EQ(Present(), 0);
  // Drawn in that order the wall covers the glass (the user drew it last), which needs the
  // glass to have left the depth buffer alone.
  ExpectPixel(Captured(1), 320, 240, kRed);
}

// A square facing away from the camera, lit from the camera's side: culled when single-sided;
// double-sided it shows, its back lit with the flipped normal.
TEST_F(MaterialDrawing, DoubleSidedBackFacesAreDrawnAndLitFromTheirSide) {
  LightFlat(/*diffuseOnly=*/true, {0, 0, 1});
  const float from[2] = {0, 0};
  const float to[2] = {1, 1};
  ModelData data;
  AddTexturedSquare(data, 200, 240, 0, 60, from, to, Plain(kBlue), /*facingAway=*/true);
  MaterialData twoSided = Plain(kBlue);
  twoSided.doubleSided = true;
  twoSided.metallic = 0.0F;
  AddTexturedSquare(data, 440, 240, 0, 60, from, to, twoSided, /*facingAway=*/true);
  DrawFrame(data);
  const Picture picture = Captured(1);
  ExpectPixel(picture, 200, 240, kBlack);
  // A dielectric lit head-on by a white diffuse light with no specular colour: (1 - F0) of its
  // colour, F0 = 0.04.
  ExpectPixel(picture, 440, 240, Color{0, 0, 0.96F, 1});
}

// emissive = factor x texture: a white factor over a black-and-white texture, with no light,
// shows the texture, not a white silhouette; without a texture the factor alone shows.
TEST_F(MaterialDrawing, EmissionIsTheFactorTimesTheTexture) {
  LightFlat(/*diffuseOnly=*/true, {0, 0, -1});  // from behind: nothing lit from the front
  const float from[2] = {0, 0};
  const float to[2] = {1, 1};
  ModelData data;
  MaterialData textured = Plain(kWhite);
  for (int i = 0; i < 3; ++i) textured.emissive[i] = 1.0F;
  textured.emissive[1] = 0.5F;
  textured.emissiveTexture.image = AddImage(data, 2, 1, {kBlack, kWhite});
  textured.emissiveTexture.sampler.magFilter = detail::TextureFilter::kNearest;
  AddTexturedSquare(data, 200, 240, 0, 100, from, to, textured);
  MaterialData factorOnly = Plain(kWhite);
  factorOnly.emissive[2] = 0.5F;
  AddTexturedSquare(data, 470, 240, 0, 60, from, to, factorOnly);
  DrawFrame(data);
  const Picture picture = Captured(1);
  ExpectPixel(picture, 150, 240, kBlack);
  ExpectPixel(picture, 250, 240, Color{1, 0.5F, 1, 1});
  ExpectPixel(picture, 470, 240, Color{0, 0, 0.5F, 1});
}

}  // namespace
}  // namespace game::test
