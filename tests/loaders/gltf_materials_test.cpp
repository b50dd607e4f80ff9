// Materials, textures and images: decoded from files, buffer views and data URIs; missing,
// undecodable and oversized ones fall back with a log line; those over the limits are scaled
// down; EXT_texture_webp picks its image.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image_decode.h"
#include "image_fixtures.h"
#include "model_cases.h"
#include "notes.h"

namespace game::detail {
namespace {

using namespace testing_models;

// Unlike an image that cannot be found or decoded, which falls back, these two faults refuse the
// whole model: a primitive naming a material that is not there, and an image whose buffer view is
// itself out of range.
const BrokenCase kMaterialCases[] = {
    {"MaterialMissing",
     [](Quad& q, const fs::path&) { q.json["meshes"][0]["primitives"][0]["material"] = 4; },
     nullptr, Reason::kModelBadMaterial},
    {"ImageBufferViewPastItsBuffer",
     [](Quad& q, const fs::path&) {
       // The view would run from byte 190 to byte 1190. It is appended after the quad's views 0 to
       // 4, which is why the image names view 5.
       q.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 190}, {"byteLength", 1000}});
       UseTexture(q, {{"bufferView", 5}, {"mimeType", "image/png"}});
     },
     nullptr, Reason::kModelBadBufferView},
};

INSTANTIATE_TEST_SUITE_P(Materials, BrokenModelTest, testing::ValuesIn(kMaterialCases),
                         BrokenCaseName);

// Textures: decoded from files, buffer views and data URIs; missing ones fall back with a line.

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes make a 24-bit number that is written as four digits of six bits. A short last
  // group counts its absent bytes as zero and writes '=' for the digits they would have filled:
  // the single byte 77 gives digits 19 and 16, so "TQ==". Empty input gives an empty string.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The conditionals need their brackets because ?: binds more loosely than |. The bounds checks
    // keep the last group from reading past the end of the vector.
    const std::uint32_t chunk = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[chunk >> 18 & 63];
    out += kDigits[chunk >> 12 & 63];
    // The third digit holds bits of the second and third bytes, so it is real once a second byte
    // exists; the fourth needs the third byte.
    out += i + 1 < bytes.size() ? kDigits[chunk >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[chunk & 63] : '=';
  }
  return out;
}

// Where the glTF keeps the image's bytes. The same PNG goes through each route, so the pixels
// expected at the end do not depend on the parameter.
enum class ImageSource { kFile, kBufferView, kDataUri };

class TextureSourceTest : public testing::TestWithParam<ImageSource> {};

// Builds the quad with the PNG stored as the parameter says, points the base colour and the normal
// map at the one texture, and compares the decoded pixels exactly. A new source needs a case in
// the switch, or the quad loads without a texture and the image count fails.
TEST_P(TextureSourceTest, DecodesTheTinyPng) {
  TempFolder folder;
  Quad quad;
  const std::vector<std::uint8_t> png = TinyPng();
  switch (GetParam()) {
    case ImageSource::kFile:
      WriteBytes(folder.ModelFolder() / "tiny.png", png);
      UseTexture(quad, {{"uri", "tiny.png"}});
      break;
    case ImageSource::kBufferView:
      // The PNG goes behind the quad's own bytes, and its view starts at Quad::kBytes, so the
      // buffer must hold exactly that many bytes before the insert. The buffer's byteLength has to
      // grow with it, or the new view would reach past the declared end.
      quad.bin.insert(quad.bin.end(), png.begin(), png.end());
      quad.json["buffers"][0]["byteLength"] = quad.bin.size();
      quad.json["bufferViews"].push_back(
          {{"buffer", 0}, {"byteOffset", Quad::kBytes}, {"byteLength", png.size()}});
      UseTexture(quad, {{"bufferView", 5}, {"mimeType", "image/png"}});
      break;
    case ImageSource::kDataUri:
      UseTexture(quad, {{"uri", "data:image/png;base64," + Base64(png)}});
      break;
  }
  // Uses texture 0 a second time, so that a loader decoding once per use instead of once per image
  // would end up with two images.
  quad.json["materials"][0]["normalTexture"] = {{"index", 0}};
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ASSERT_EQ(model.images.size(), 1u);  // decoded once for both uses
  EXPECT_EQ(model.materials[0].baseColorTexture.image, 0);
  EXPECT_EQ(model.materials[0].normalTexture.image, 0);
  const ImageData& image = model.images[0];
  ASSERT_EQ(image.width, 2u);
  ASSERT_EQ(image.height, 2u);
  // Rows top to bottom: red, green / blue, white.
  EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                                   255, 255, 255, 255}));
}

INSTANTIATE_TEST_SUITE_P(Sources, TextureSourceTest,
                         testing::Values(ImageSource::kFile, ImageSource::kBufferView,
                                         ImageSource::kDataUri));

// Image files are read by the file callback and handed to the image callback without tinygltf's
// copy; buffers are not, even a buffer that is also an image file. Each case textures the base
// colour and the normal map with images 0 and 1 and says which of them decode to the tiny PNG.
TEST(ImageFiles, ReachTheDecoderAsTheyAreNamed) {
  // One pair of images with an optional second buffer. The order of the images matters, because a
  // read that fails or is skipped must not hand its bytes, or their absence, to the next image.
  struct Case {
    const char* name;
    json images;       // the two images
    json extraBuffer;  // a second buffer (null for none)
    bool decodes[2];   // image i (of the material's two textures) decodes
  };
  const std::vector<std::uint8_t> png = TinyPng();
  const std::string dataUri = "data:image/png;base64," + Base64(png);
  // With absent.png first, image 1 must still receive tiny.png. A data URI involves no file read
  // at all, and the two buffer rows name a file that is also an image, once with the uri before
  // byteLength and once after it.
  const Case cases[] = {
      {"TwoFiles",
       json::array({{{"uri", "tiny.png"}}, {{"uri", "tiny copy.png"}}}),
       nullptr,
       {true, true}},
      {"OneFileNamedTwice",
       json::array({{{"uri", "tiny.png"}}, {{"uri", "tiny.png"}}}),
       nullptr,
       {true, true}},
      {"PercentEscapes",
       json::array({{{"uri", "tiny%20copy.png"}}, {{"uri", "tiny.png"}}}),
       nullptr,
       {true, true}},
      {"MissingFileThenFile",
       json::array({{{"uri", "absent.png"}}, {{"uri", "tiny.png"}}}),
       nullptr,
       {false, true}},
      {"FileThenDataUri",
       json::array({{{"uri", "tiny.png"}}, {{"uri", dataUri}}}),
       nullptr,
       {true, true}},
      {"ABufferThatIsAnImage",
       json::array({{{"uri", "tiny%20copy.png"}}, {{"uri", "tiny.png"}}}),
       {{"uri", "tiny%20copy.png"}, {"byteLength", png.size()}},
       {true, true}},
      {"ABufferAfterTheImages",
       json::array({{{"uri", "tiny.png"}}, {{"uri", "tiny copy.png"}}}),
       {{"byteLength", png.size()}, {"uri", "tiny.png"}},
       {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    WriteBytes(folder.ModelFolder() / "tiny.png", png);
    // The name with a space is reached both as it stands and as tiny%20copy.png, so the escapes
    // have to be decoded before the file is looked up.
    WriteBytes(folder.ModelFolder() / "tiny copy.png", png);
    Quad quad;
    quad.json["images"] = c.images;
    quad.json["textures"] = json::array({{{"source", 0}}, {{"source", 1}}});
    quad.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    quad.json["materials"][0]["normalTexture"] = {{"index", 1}};
    if (!c.extraBuffer.is_null()) {
      // The quad's own buffer is index 0, so this one becomes buffer 1, the index the view below
      // names.
      quad.json["buffers"].push_back(c.extraBuffer);
      // A view of the whole buffer, so that tinygltf would notice a buffer that lost its bytes.
      quad.json["bufferViews"].push_back({{"buffer", 1}, {"byteLength", png.size()}});
    }
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
    // A material stores an index into model.images, which is not the glTF image index: images that
    // fail take no place there, so the index must be read from the material and not assumed to be
    // i.
    const std::int32_t slots[2] = {model.materials[0].baseColorTexture.image,
                                   model.materials[0].normalTexture.image};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      // A failed image has -1 for its slot, which cast to size_t would index far outside
      // model.images, so the pixel checks are skipped.
      if (!c.decodes[i]) {
        EXPECT_EQ(slots[i], -1);
        continue;
      }
      ASSERT_GE(slots[i], 0);
      const ImageData& image = model.images[static_cast<std::size_t>(slots[i])];
      EXPECT_EQ(image.width, 2u);
      EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255,
                                                       255, 255, 255, 255, 255}));
    }
  }
}

// A material's two images are decoded side by side: each lands in its own slot, and a broken one
// falls back, with the log line naming it, as a decode in turn would.
TEST(TexturePairs, BothImagesOfAMaterialDecodeIntoTheirOwnSlots) {
  // The two images differ in size and content, so results swapped between slots show up in the
  // checks on width and pixels.
  struct Case {
    const char* images[2];  // file names of images 0 and 1
    int baseImage;          // the image the base colour texture uses; the normal map the other
    const char* broken;     // the image that falls back, named in the log ("" for none)
  };
  // The first two rows swap which texture slot uses which image with both intact. The last two put
  // the broken image second and then first, so that a failure on either side must leave the other
  // image alone.
  const Case cases[] = {
      {{"cube.png", "tiny.png"}, 0, ""},
      {{"cube.png", "tiny.png"}, 1, ""},
      {{"tiny.png", "broken.png"}, 0, "image 1 broken.png"},
      {{"broken.png", "cube.png"}, 1, "image 0 broken.png"},
  };
  std::ifstream in(kCorpus / "models/Cube-gltf/Cube_BaseColor.png", std::ios::binary);
  const std::vector<std::uint8_t> cube{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  ImageData cubeDecoded;
  // The reference pixels come from calling the decoder directly, so the loader's result is
  // compared with a plain decode of the same bytes. A corpus file that cannot be read stops the
  // test here and not in a confusing mismatch later.
  ASSERT_TRUE(DecodeImage(cube.data(), cube.size(), cubeDecoded).Ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.images[0] << ", " << c.images[1] << ", base " << c.baseImage);
    TempFolder folder;
    WriteBytes(folder.ModelFolder() / "tiny.png", TinyPng());
    WriteBytes(folder.ModelFolder() / "cube.png", cube);
    fs::copy_file(kCorpus / "invalid/validator/image/png_eos.png",
                  folder.ModelFolder() / "broken.png");
    Quad quad;
    quad.json["images"] = json::array({{{"uri", c.images[0]}}, {{"uri", c.images[1]}}});
    quad.json["textures"] = json::array({{{"source", 0}}, {{"source", 1}}});
    quad.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {
        {"index", c.baseImage}};
    // One minus the base image is the other of the two: base 0 gives the normal map image 1, and
    // base 1 gives it image 0.
    quad.json["materials"][0]["normalTexture"] = {{"index", 1 - c.baseImage}};
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
    const std::string log = ReadLog();
    // Turns the material's slots back into glTF image order, so that slots[i] belongs to
    // c.images[i]. With baseImage 1 the normal map uses image 0, so slots[0] is taken from
    // normalTexture and slots[1] from baseColorTexture.
    const std::int32_t slots[2] = {c.baseImage == 0 ? model.materials[0].baseColorTexture.image
                                                    : model.materials[0].normalTexture.image,
                                   c.baseImage == 0 ? model.materials[0].normalTexture.image
                                                    : model.materials[0].baseColorTexture.image};
    for (int i = 0; i < 2; ++i) {
      const std::string file = c.images[i];
      if (file == "broken.png") {
        EXPECT_EQ(slots[i], -1) << "the broken image has a slot";
        EXPECT_NE(log.find(c.broken), std::string::npos) << log;
        continue;
      }
      ASSERT_GE(slots[i], 0) << file;
      // Checked before indexing, because a slot set for an image that was not stored would read
      // outside the vector.
      ASSERT_LT(static_cast<std::size_t>(slots[i]), model.images.size());
      const ImageData& image = model.images[static_cast<std::size_t>(slots[i])];
      if (file == "cube.png") {
        EXPECT_EQ(image.width, cubeDecoded.width);
        EXPECT_TRUE(image.rgba == cubeDecoded.rgba);
      } else {
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.rgba[0], 255);  // the red top-left pixel
      }
    }
  }
}

// One way for a texture to be unusable. The edit may change the quad's JSON and also put files
// into the model's folder, and it runs before the quad is written.
struct FallbackCase {
  const char* name;
  std::function<void(Quad&, const fs::path& folder)> edit;
  const char* logged;  // part of the fallback line
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

// A row must leave both the base colour and the normal map without an image, since the shared test
// checks both. A slot that the edit does not touch is -1 already, so a row needs to break only one
// of them.
const FallbackCase kFallbackCases[] = {
    {"FileMissing",
     [](Quad& q, const fs::path&) {
       UseTexture(q, {{"uri", "absent.png"}});
     },
     "absent.png: file not found"},
    {"TextureIndexMissing",
     [](Quad& q, const fs::path&) {
       // The index is the fault here: no texture 3 is added, so the lookup fails before any image
       // is considered. This row also takes the normal map's path through the fallback, where the
       // other rows use the base colour.
       q.json["materials"][0]["normalTexture"] = {{"index", 3}};
     },
     "normalTexture: texture 3 does not exist"},
    {"TextureWithoutSource",
     [](Quad& q, const fs::path&) {
       UseTexture(q, {{"uri", "absent.png"}});
       // The texture stays in the list while its link to an image goes, which separates a texture
       // without an image from a texture index that does not exist.
       q.json["textures"][0].erase("source");
     },
     "texture 0 has no image"},
    {"ThirdTexcoordSet",
     [](Quad& q, const fs::path& f) {
       // The PNG is a good one, so the texture coordinate set is the only reason left for the
       // fallback. A Vertex carries two sets, texcoord and texcoord1, so sets 0 and 1 are usable
       // and 2 is the first that is not.
       WriteBytes(f / "tiny.png", TinyPng());
       UseTexture(q, {{"uri", "tiny.png"}});
       q.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["texCoord"] = 2;
     },
     "TEXCOORD_2"},
    {"NegativeTexcoordSet",
     [](Quad& q, const fs::path& f) {
       WriteBytes(f / "tiny.png", TinyPng());
       UseTexture(q, {{"uri", "tiny.png"}});
       q.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["texCoord"] = -1;
     },
     "TEXCOORD_-1"},
    {"TexcoordSetPast32BitsInItsTransform",  // a number no int holds: the cast must not wrap
     [](Quad& q, const fs::path& f) {
       WriteBytes(f / "tiny.png", TinyPng());
       UseTexture(q, {{"uri", "tiny.png"}});
       // The value is 2 to the power 32. Cut down to 32 bits it would become 0, an ordinary set,
       // and the texture would load with the wrong coordinates and no line. The transform's
       // texCoord takes the place of the texture's own.
       q.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"]
             ["KHR_texture_transform"] = {{"texCoord", 4294967296.0}};
     },
     "TEXCOORD_4294967296"},
    {"ImageIsAFifo",
     [](Quad& q, const fs::path& f) {
       // Opening a FIFO for reading normally blocks until something writes to it, so a loader that
       // did not look at the file type would hang here. The ASSERT returns from this lambda only;
       // the test body would carry on after a failure.
       ASSERT_EQ(::mkfifo((f / "pipe.png").c_str(), 0600), 0);
       UseTexture(q, {{"uri", "pipe.png"}});
     },
     "pipe.png: not a regular file (a FIFO)"},
    // An image that is there but cannot be used falls back the same way, and the line says why.
    {"ImageUndecodable",
     [](Quad& q, const fs::path& f) {
       // The text opens with the PNG signature, so the format is recognised and the failure comes
       // from the decoder, which is why the expected line names PNG and does not say the format is
       // unknown.
       WriteText(f / "broken.png", "\x89PNG\r\n\x1a\n but then nothing an image would hold");
       UseTexture(q, {{"uri", "broken.png"}});
     },
     "image 0 broken.png: image cannot be decoded: PNG"},
    {"ImageNotPngJpegOrWebp",
     [](Quad& q, const fs::path& f) {
       // The zero bytes are built with a counted string, because a literal holding them would end
       // at the first one when converted to std::string.
       WriteText(f / "image.bmp", std::string("BM") + std::string(60, '\0'));
       UseTexture(q, {{"uri", "image.bmp"}});
     },
     "image.bmp: image cannot be decoded: not a PNG, JPEG or WebP image"},
    {"ImageClaimsHugeDimensions",
     [](Quad& q, const fs::path& f) {
       // At four bytes a pixel these dimensions would need 40,000,000,000 bytes, so the size has
       // to be judged from the header before any memory is set aside for pixels.
       WriteBytes(f / "huge.png", PngHeaderClaiming(100000, 100000));
       UseTexture(q, {{"uri", "huge.png"}});
     },
     "huge.png: image too large: PNG of 100000x100000"},
    {"ImageClaimsTooManyPixels",  // each side within the source cap, the product over it
     [](Quad& q, const fs::path& f) {
       // The product is 81,000,000 pixels, so checking width and height one at a time would let
       // this image through.
       WriteBytes(f / "huge.png", PngHeaderClaiming(9000, 9000));
       UseTexture(q, {{"uri", "huge.png"}});
     },
     "huge.png: image too large: PNG of 9000x9000"},
};

class TextureFallbackTest : public testing::TestWithParam<FallbackCase> {};

// The load must succeed with no image kept, and the log must hold a line that starts with this
// model's path and the missing-texture text, followed by the cause the row names.
TEST_P(TextureFallbackTest, FallsBackWithALogLine) {
  TempFolder folder;
  Quad quad;
  GetParam().edit(quad, folder.ModelFolder());
  ModelData model;
  std::string detail;
  const std::string path = quad.Write(folder.ModelFolder());
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(model.materials[0].baseColorTexture.image, -1);
  EXPECT_EQ(model.materials[0].normalTexture.image, -1);
  EXPECT_TRUE(model.images.empty());
  const std::string expected = path + ": " + ReasonText(Reason::kModelMissingTexture);
  const std::string log = ReadLog();
  const std::size_t line = log.find(expected);
  ASSERT_NE(line, std::string::npos) << log;
  // The search for the cause starts at the line found above, so the same words logged earlier for
  // another model cannot satisfy it.
  EXPECT_NE(log.find(GetParam().logged, line), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Missing, TextureFallbackTest, testing::ValuesIn(kFallbackCases),
                         [](const testing::TestParamInfo<FallbackCase>& param) {
                           return std::string(param.param.name);
                         });

// An image that cannot be used is said once, however many textures use it.
TEST(TextureFallback, AnImageUsedTwiceIsLoggedOnce) {
  TempFolder folder;
  Quad quad;
  WriteText(folder.ModelFolder() / "broken.png", "\x89PNG\r\n\x1a\n and no more");
  UseTexture(quad, {{"uri", "broken.png"}});
  // Both slots name texture 0 and so the same broken image, which gives the loader two occasions
  // to complain about it.
  quad.json["materials"][0]["normalTexture"] = {{"index", 0}};
  const std::string path = quad.Write(folder.ModelFolder());
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(model.materials[0].baseColorTexture.image, -1);
  EXPECT_EQ(model.materials[0].normalTexture.image, -1);
  // Only this load's lines count: the log holds every earlier case of the process, and other
  // cases break their own broken.png.
  const std::string log = ReadLog();
  std::istringstream in(log);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start of the line, so it works as a test for the
    // prefix. Counting whole lines, and not occurrences of the name, keeps a line that mentions
    // the file twice from counting as two.
    if (line.rfind(path + ": ", 0) == 0 && line.find("broken.png") != std::string::npos) ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
}

// A texture over the limits (the caps, or the device's, which the library passes in) is scaled
// down with a line instead of refusing the model.
TEST(TextureLimits, AnImageOverTheLimitsIsScaledDownWithALine) {
  TempFolder folder;
  Quad quad;
  WriteBytes(
      folder.ModelFolder() / "wide.png",
      testing_images::EncodePng(testing_images::Pattern(40, 20), testing_images::PngKind::kRgba8));
  UseTexture(quad, {{"uri", "wide.png"}});
  const std::string path = quad.Write(folder.ModelFolder());
  ImageLimits limits;
  // With a limit of 16 the 40x20 image is expected at 10x5. Halving once gives 20x10, where 20 is
  // still too wide, so it is halved again; a fit to exactly 16 would have given 16x8.
  limits.maxDimension = 16;
  ModelData model;
  // The loader is called directly because the limits have to be passed in. Its remarks come back
  // in model.notes, and WriteNotes must put them in the log before ReadLog can show them.
  const Status status = LoadModelData(path.c_str(), model, limits);
  WriteNotes(path.c_str(), model.notes);
  ASSERT_EQ(status.reason, Reason::kNone) << status.detail;
  ASSERT_EQ(model.materials[0].baseColorTexture.image, 0);
  EXPECT_EQ(model.images[0].width, 10u);
  EXPECT_EQ(model.images[0].height, 5u);
  const std::string log = ReadLog();
  EXPECT_NE(log.find(path + ": image 0 wide.png: PNG of 40x20 scaled down to 10x5"),
            std::string::npos)
      << log;
  // Within the limits the same file is left as it is, without a line.
  const std::size_t logged = log.size();
  std::string detail;
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(model.images[0].width, 40u);
  EXPECT_EQ(ReadLog().find("scaled down", logged), std::string::npos);
}

// EXT_texture_webp: the WebP image takes the texture's place; the texture's source is used when
// the WebP image cannot be, and when neither can the texture falls back. Red marks the WebP
// image, green the PNG source.
struct WebpCase {
  const char* name;
  const char* webpFile;  // written as a WebP image unless null
  json extension;        // the texture's EXT_texture_webp object
  bool withSource;       // the texture also names the PNG
  int expectedRed;       // the decoded texel's red channel, or -1 for the fallback texture
  const char* logged;    // part of a line, or null for none
};
void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }

// In these rows image 0 is green.png, the texture's own source, and image 1 is red.webp, the
// extension's. Index 7 is past both, and the empty object gives no index. The expected red is 255
// when the WebP image is used and 0 when the green PNG is.
const WebpCase kWebpCases[] = {
    {"WebpTakesThePlaceOfTheSource", "red.webp", {{"source", 1}}, true, 255, nullptr},
    {"WebpWithoutASource", "red.webp", {{"source", 1}}, false, 255, nullptr},
    {"WebpMissingUsesTheSource",
     nullptr,
     {{"source", 1}},
     true,
     0,
     "red.webp: file not found; trying the texture's source"},
    {"WebpMissingWithoutASourceFallsBack",
     nullptr,
     {{"source", 1}},
     false,
     -1,
     "red.webp: file not found"},
    {"ExtensionNamesNoImage",
     "red.webp",
     {{"source", 7}},
     true,
     0,
     "EXT_texture_webp names no image that exists"},
    {"ExtensionWithoutAnIndex", "red.webp", json::object(), true, 0,
     "EXT_texture_webp names no image that exists"},
};

class WebpTextureTest : public testing::TestWithParam<WebpCase> {};

TEST_P(WebpTextureTest, PicksTheImageTheExtensionRulesName) {
  const WebpCase& c = GetParam();
  TempFolder folder;
  // A null name only keeps the file from being written. The JSON below still lists red.webp as
  // image 1, and that is what makes the missing-file rows.
  if (c.webpFile != nullptr) {
    WriteBytes(folder.ModelFolder() / c.webpFile,
               testing_images::EncodeWebp(testing_images::Solid(4, 4, 255, 0, 0), true));
  }
  WriteBytes(folder.ModelFolder() / "green.png",
             testing_images::EncodePng(testing_images::Solid(4, 4, 0, 255, 0),
                                       testing_images::PngKind::kRgba8));
  Quad quad;
  quad.json["images"] = json::array({{{"uri", "green.png"}}, {{"uri", "red.webp"}}});
  json texture = {{"extensions", {{"EXT_texture_webp", c.extension}}}};
  // Without a source the extension is the texture's only way to an image, so a failure there
  // leaves nothing to try and the slot must be -1.
  if (c.withSource) texture["source"] = 0;
  quad.json["textures"] = json::array({texture});
  quad.json["extensionsUsed"] = {"EXT_texture_webp"};
  quad.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
  const std::string path = quad.Write(folder.ModelFolder());
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  const std::int32_t image = model.materials[0].baseColorTexture.image;
  if (c.expectedRed < 0) {
    EXPECT_EQ(image, -1);
  } else {
    ASSERT_GE(image, 0);
    ASSERT_FALSE(model.images[static_cast<std::size_t>(image)].rgba.empty());
    // The first byte of the first pixel is enough to tell the two images apart, because each is
    // one solid colour.
    EXPECT_EQ(model.images[static_cast<std::size_t>(image)].rgba[0], c.expectedRed);
  }
  const std::string log = ReadLog();
  if (c.logged != nullptr) {
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  } else {
    // A row without an expected line demands that the log does not mention this model's path at
    // all, so an unneeded remark about choosing the WebP image would fail it.
    EXPECT_EQ(log.find(path), std::string::npos) << log;
  }
}

// The corpus model: a base colour whose WebP image replaces a PNG source, and a normal texture
// with a WebP image only.
TEST(WebpTexture, CorpusModelUsesBothWebpImages) {
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(kCorpus / "images/webp-textures.gltf", model, &detail), Reason::kNone) << detail;
  // The file also names a PNG source, so a count of two shows that this PNG was not kept beside
  // the WebP image that replaced it.
  ASSERT_EQ(model.images.size(), 2u);
  for (const ImageData& image : model.images) {
    EXPECT_EQ(image.width, 32u);  // the WebP images; the PNG source is 24 wide
    EXPECT_EQ(image.height, 16u);
  }
  EXPECT_EQ(model.materials[0].baseColorTexture.image, 0);
  EXPECT_EQ(model.materials[0].normalTexture.image, 1);
}

INSTANTIATE_TEST_SUITE_P(Extension, WebpTextureTest, testing::ValuesIn(kWebpCases),
                         [](const testing::TestParamInfo<WebpCase>& param) {
                           return std::string(param.param.name);
                         });

// A texture path that leaves the model's folder is refused before anything touches the file: an
// inotify watch on a PNG that would decode sees no open at all.
class OutsideTextureTest : public testing::TestWithParam<const char*> {};

// Counts the queued open and read events and empties the queue as it goes, so each call reports
// only what happened since the last one. The descriptor must be non-blocking: read then fails once
// the queue is empty and ends the loop, where a blocking one would wait for the next event.
int OpensSeen(int watch) {
  int opens = 0;
  // The events are read in place through a cast pointer, so the buffer needs the alignment of
  // inotify_event, which a plain char array does not promise.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(watch, buffer, sizeof(buffer));
    if (got <= 0) return opens;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & (IN_OPEN | IN_ACCESS)) != 0) ++opens;
      // Records vary in length: a fixed header is followed by len bytes of name. Stepping by the
      // header size alone would land inside a name whenever there is one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Puts a decodable PNG beside the model's folder, watches it while a model that points at it
// loads, and expects no event, the fallback slot and a line giving the refusal as the cause. A
// second load then shows that the watch can see opens, since a dead watch would also report none.
TEST_P(OutsideTextureTest, IsRefusedAndNeverOpened) {
  TempFolder folder;
  const fs::path outside = folder.Root() / "outside.png";
  WriteBytes(outside, TinyPng());
  std::string uri = GetParam();
  // The temporary folder's path is not known when the parameter list is built, so the list holds a
  // marker and the real absolute path is put in here.
  if (uri == "ABSOLUTE") uri = outside.string();
  Quad quad;
  UseTexture(quad, {{"uri", uri}});
  const std::string path = quad.Write(folder.ModelFolder());

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is added after the PNG and the model have been written, so the test's own writing of
  // the file raises no events to be counted.
  ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(path, model, &detail), Reason::kNone) << detail;
  EXPECT_EQ(OpensSeen(watch), 0);
  EXPECT_EQ(model.materials[0].baseColorTexture.image, -1);
  const std::string log = ReadLog();
  const std::size_t line = log.find(path + ": " + ReasonText(Reason::kModelMissingTexture));
  ASSERT_NE(line, std::string::npos) << log;
  // Cuts out the one log line, so the refusal must stand in the same line as the fallback and not
  // merely somewhere after it. If the line is the last and has no newline, find returns npos, and
  // substr stops at the end of the log.
  const std::string text = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(text.find(ReasonText(Reason::kPathRefused)), std::string::npos) << text;

  // The watch itself works: the same file copied inside the folder is opened and decoded.
  fs::copy_file(outside, folder.ModelFolder() / "inside.png");
  OpensSeen(watch);  // the copy's own read of the outside file
  // The same inotify descriptor now watches the copy as well, so one OpensSeen call covers it. The
  // queue was emptied just before, which means the count that follows cannot come from making the
  // copy.
  ASSERT_GE(inotify_add_watch(watch, (folder.ModelFolder() / "inside.png").c_str(), IN_OPEN), 0);
  UseTexture(quad, {{"uri", "inside.png"}});
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  EXPECT_GT(OpensSeen(watch), 0);
  EXPECT_EQ(model.materials[0].baseColorTexture.image, 0);
  close(watch);
}

// Covers a plain climb, a climb that first goes down into a folder, dots hidden behind percent
// escapes, and an absolute path. The third would pass a check made on the text before the escapes
// are decoded.
INSTANTIATE_TEST_SUITE_P(Paths, OutsideTextureTest,
                         testing::Values("../outside.png", "sub/../../outside.png",
                                         "%2E%2E/outside.png", "ABSOLUTE"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           // Test names may hold only letters, digits and underscores, so the
                           // paths cannot serve as names and the index is used: Case0 to Case3.
                           return "Case" + std::to_string(param.index);
                         });

// The uri is a plain file name inside the model's folder, with no dots to notice, so the refusal
// has to come from where the link leads. The target is a good PNG, and following the link would
// fill the slot.
TEST(OutsideTexture, LinkLeadingOutIsRefused) {
  TempFolder folder;
  WriteBytes(folder.Root() / "outside.png", TinyPng());
  fs::create_symlink(folder.Root() / "outside.png", folder.ModelFolder() / "link.png");
  Quad quad;
  UseTexture(quad, {{"uri", "link.png"}});
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  EXPECT_EQ(model.materials[0].baseColorTexture.image, -1);
}

// ---------------------------------------------------------------------------------------------
// Materials.

TEST(Materials, FactorsAndClassicExtras) {
  TempFolder folder;
  Quad quad;
  quad.json["materials"][0]["emissiveFactor"] = {0.1, 0.2, 0.3};
  // The extras feed fields of their own and leave the glTF factors alone: baseColor below must
  // still be the quad's 0.5, 0.25, 1, 1 although diffuse is set. Ambient has three numbers here,
  // and its fourth is expected to be filled with 1.
  quad.json["materials"][0]["extras"] = {{"diffuse", {0.9, 0.8, 0.7, 0.6}},
                                         {"ambient", {0.25, 0.5, 0.75}},
                                         {"specular", {1, 1, 0.5, 1}},
                                         {"power", 32}};
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  ASSERT_EQ(model.materials.size(), 1u);
  const MaterialData& m = model.materials[0];
  EXPECT_EQ(std::vector<float>(m.baseColor, m.baseColor + 4),
            (std::vector<float>{0.5F, 0.25F, 1, 1}));
  EXPECT_EQ(std::vector<float>(m.emissive, m.emissive + 3), (std::vector<float>{0.1F, 0.2F, 0.3F}));
  EXPECT_EQ(std::vector<float>(m.diffuse, m.diffuse + 4),
            (std::vector<float>{0.9F, 0.8F, 0.7F, 0.6F}));
  EXPECT_EQ(std::vector<float>(m.ambient, m.ambient + 4),
            (std::vector<float>{0.25F, 0.5F, 0.75F, 1}));
  EXPECT_EQ(std::vector<float>(m.specular, m.specular + 4), (std::vector<float>{1, 1, 0.5F, 1}));
  EXPECT_EQ(m.power, 32.0F);
}

TEST(Materials, MalformedExtrasKeepTheDefaultsAndSaySo) {
  TempFolder folder;
  Quad quad;
  // The diffuse list is too short and starts with a good number. The defaults must survive whole,
  // so a reader that stored 0.5 before it met the string would fail the comparison.
  quad.json["materials"][0]["extras"] = {{"diffuse", {0.5, "red"}}, {"power", "shiny"}};
  ModelData model;
  const std::string path = quad.Write(folder.ModelFolder());
  ASSERT_EQ(Load(path, model), Reason::kNone);
  const MaterialData defaults;
  EXPECT_EQ(std::vector<float>(model.materials[0].diffuse, model.materials[0].diffuse + 4),
            std::vector<float>(defaults.diffuse, defaults.diffuse + 4));
  EXPECT_EQ(model.materials[0].power, defaults.power);
  const std::string log = ReadLog();
  // Each bad entry must be named on its own, so stopping at the first one, or reporting the extras
  // as a whole, is not enough.
  EXPECT_NE(log.find(path + ": material 0 extras \"diffuse\""), std::string::npos) << log;
  EXPECT_NE(log.find(path + ": material 0 extras \"power\""), std::string::npos) << log;
}

TEST(Materials, APrimitiveWithoutMaterialGetsTheDefault) {
  TempFolder folder;
  Quad quad;
  quad.json["meshes"][0]["primitives"][0].erase("material");
  ModelData model;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model), Reason::kNone);
  // The primitive names no material, and still the model ends with exactly one, whose values are
  // compared below with a default-constructed MaterialData.
  ASSERT_EQ(model.materials.size(), 1u);
  const MaterialData defaults;
  const MaterialData& material = model.materials[0];
  // Taking the arrays by reference keeps their length of four in the type, so a field of another
  // size would not compile here. As plain pointers they would lose it.
  auto same = [](const float(&a)[4], const float(&b)[4]) {
    return std::equal(std::begin(a), std::end(a), std::begin(b));
  };
  EXPECT_TRUE(same(material.baseColor, defaults.baseColor));
  EXPECT_TRUE(same(material.diffuse, defaults.diffuse));
  EXPECT_TRUE(same(material.ambient, defaults.ambient));
  EXPECT_TRUE(same(material.specular, defaults.specular));
  EXPECT_TRUE(same(material.emissive, defaults.emissive));
  EXPECT_EQ(material.power, defaults.power);
  EXPECT_EQ(material.baseColorTexture.image, defaults.baseColorTexture.image);
  EXPECT_EQ(material.normalTexture.image, defaults.normalTexture.image);
}

}  // namespace
}  // namespace game::detail

namespace game::detail {
namespace {

using namespace testing_models;

// What a material's glTF fields and extensions become; each case edits the quad's textured
// material and checks the converted one.
struct MaterialCase {
  const char* name;
  // The first argument refers to an element inside the second. An edit may change both, but one
  // that replaced gltf's materials array would leave the material reference dangling.
  std::function<void(json& material, json& gltf)> edit;
  std::function<void(const MaterialData&)> check;
};
void PrintTo(const MaterialCase& c, std::ostream* os) { *os << c.name; }

class MaterialConversion : public testing::TestWithParam<MaterialCase> {};

// The base colour texture is set up before the edit runs, so a row can add a sampler to texture 0
// or reuse it in another slot without supplying an image. The check sees the single converted
// material after a successful load.
TEST_P(MaterialConversion, Converts) {
  TempFolder folder;
  Quad quad;
  WriteBytes(folder.ModelFolder() / "tiny.png", TinyPng());
  UseTexture(quad, {{"uri", "tiny.png"}});
  GetParam().edit(quad.json["materials"][0], quad.json);
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ASSERT_EQ(model.materials.size(), 1u);
  ExpectWellFormed(model);
  GetParam().check(model.materials[0]);
}

const MaterialCase kConversionCases[] = {
    {"NoSamplerIsTrilinearRepeat", [](json&, json&) {},
     [](const MaterialData& m) {
       // Comparing with a default SamplerData proves only that nothing was changed. The next line
       // pins what the default is, so altering it in the struct fails here too.
       EXPECT_EQ(m.baseColorTexture.sampler, SamplerData{});
       EXPECT_EQ(m.baseColorTexture.sampler.mipmaps, MipmapMode::kLinear);
       EXPECT_EQ(m.alphaMode, AlphaMode::kOpaque);
       EXPECT_FALSE(m.doubleSided);
     }},
    {"SamplerNearestClampMirror",
     [](json&, json& gltf) {
       // The numbers are the OpenGL enum values that glTF uses. A minFilter of 9728 is plain
       // nearest with no mip level choice, so mipmaps must come out as kNone and not as the
       // default kLinear.
       gltf["samplers"] = json::array(
           {{{"magFilter", 9728}, {"minFilter", 9728}, {"wrapS", 33071}, {"wrapT", 33648}}});
       gltf["textures"][0]["sampler"] = 0;
     },
     [](const MaterialData& m) {
       const SamplerData& s = m.baseColorTexture.sampler;
       EXPECT_EQ(s.magFilter, TextureFilter::kNearest);
       EXPECT_EQ(s.minFilter, TextureFilter::kNearest);
       EXPECT_EQ(s.mipmaps, MipmapMode::kNone);
       EXPECT_EQ(s.wrapS, TextureWrap::kClampToEdge);
       EXPECT_EQ(s.wrapT, TextureWrap::kMirroredRepeat);
     }},
    {"SamplerLinearMipmapNearest",
     [](json&, json& gltf) {
       // One minFilter number carries two settings: 9985 is linear within a level and nearest
       // between levels. The wrap modes are left out and must fall back to repeat.
       gltf["samplers"] = json::array({{{"minFilter", 9985}}});
       gltf["textures"][0]["sampler"] = 0;
     },
     [](const MaterialData& m) {
       EXPECT_EQ(m.baseColorTexture.sampler.minFilter, TextureFilter::kLinear);
       EXPECT_EQ(m.baseColorTexture.sampler.mipmaps, MipmapMode::kNearest);
       EXPECT_EQ(m.baseColorTexture.sampler.wrapS, TextureWrap::kRepeat);
     }},
    {"MaskWithTheDefaultCutoff", [](json& material, json&) { material["alphaMode"] = "MASK"; },
     [](const MaterialData& m) {
       EXPECT_EQ(m.alphaMode, AlphaMode::kMask);
       EXPECT_EQ(m.alphaCutoff, 0.5F);
     }},
    {"MaskWithItsCutoff",
     [](json& material, json&) {
       material["alphaMode"] = "MASK";
       material["alphaCutoff"] = 0.25;
     },
     [](const MaterialData& m) { EXPECT_EQ(m.alphaCutoff, 0.25F); }},
    // glTF's minimum of each is 0, and 0 is a value, not an absence.
    {"MaskWithACutoffOfZero",
     [](json& material, json&) {
       material["alphaMode"] = "MASK";
       // Code that took zero for "not given" would put the default of 0.5 here.
       material["alphaCutoff"] = 0.0;
     },
     [](const MaterialData& m) { EXPECT_EQ(m.alphaCutoff, 0.0F); }},
    {"EmissiveStrengthZero",
     [](json& material, json&) {
       material["emissiveFactor"] = {1.0, 0.5, 0.25};
       // The strength multiplies the emissive factor, so a strength of zero must turn (1, 0.5,
       // 0.25) into black. Reading the zero as absent would leave the factor as it was.
       material["extensions"]["KHR_materials_emissive_strength"] = {{"emissiveStrength", 0.0}};
     },
     [](const MaterialData& m) {
       EXPECT_EQ(std::vector<float>(m.emissive, m.emissive + 3), (std::vector<float>{0, 0, 0}));
     }},
    {"BlendDoubleSided",
     [](json& material, json&) {
       material["alphaMode"] = "BLEND";
       material["doubleSided"] = true;
     },
     [](const MaterialData& m) {
       EXPECT_EQ(m.alphaMode, AlphaMode::kBlend);
       EXPECT_TRUE(m.doubleSided);
     }},
    {"NormalTextureWithScale",
     [](json& material, json&) {
       material["normalTexture"] = {{"index", 0}, {"scale", 0.25}};
     },
     [](const MaterialData& m) {
       EXPECT_EQ(m.normalTexture.image, 0);
       EXPECT_EQ(m.normalScale, 0.25F);
     }},
    {"EmissiveTextureAndStrength",
     [](json& material, json&) {
       material["emissiveFactor"] = {1.0, 0.5, 0.25};
       material["emissiveTexture"] = {{"index", 0}};
       // A strength of 4 turns (1, 0.5, 0.25) into (4, 2, 1). The stored emissive is therefore
       // already the product, and its values may go above 1.
       material["extensions"]["KHR_materials_emissive_strength"] = {{"emissiveStrength", 4.0}};
     },
     [](const MaterialData& m) {
       EXPECT_EQ(m.emissiveTexture.image, 0);
       EXPECT_EQ(std::vector<float>(m.emissive, m.emissive + 3), (std::vector<float>{4, 2, 1}));
     }},
    {"SecondTexcoordSet",
     [](json& material, json&) {
       material["pbrMetallicRoughness"]["baseColorTexture"]["texCoord"] = 1;
     },
     [](const MaterialData& m) {
       EXPECT_EQ(m.baseColorTexture.image, 0);
       EXPECT_EQ(m.baseColorTexture.texCoord, 1u);
     }},
    {"TextureTransform",
     [](json& material, json&) {
       // The point (1, 0) is scaled to (2, 0), turned to (0, -2) and moved to (0.5, -1.75). The
       // transform's texCoord of 1 also replaces the texture's own set, which is not given here.
       material["pbrMetallicRoughness"]["baseColorTexture"]["extensions"]["KHR_texture_transform"] =
           {{"offset", {0.5, 0.25}},
            {"rotation", 1.5707963267948966},
            {"scale", {2.0, 3.0}},
            {"texCoord", 1}};
     },
     [](const MaterialData& m) {
       // offset * rotation * scale; a quarter turn takes (u, v) to (v, -u) before the offset.
       const float expected[6] = {0, 3, 0.5F, -2, 0, 0.25F};
       // The six numbers are two rows of three: u becomes 0u + 3v + 0.5 and v becomes -2u + 0v +
       // 0.25. The tolerance is needed because the cosine of a rounded quarter turn is not exactly
       // zero.
       for (int i = 0; i < 6; ++i)
         EXPECT_NEAR(m.baseColorTexture.transform[i], expected[i], 1e-6F) << i;
       EXPECT_EQ(m.baseColorTexture.texCoord, 1u);
     }},
    // glTF's metallic-roughness terms, each in its own field; absent, metallic and rough.
    {"MetallicRoughnessDefaults", [](json&, json&) {},
     [](const MaterialData& m) {
       EXPECT_EQ(m.metallic, 1.0F);
       EXPECT_EQ(m.roughness, 1.0F);
       EXPECT_EQ(m.metallicRoughnessTexture.image, -1);
       EXPECT_EQ(m.occlusionTexture.image, -1);
       EXPECT_EQ(m.occlusionStrength, 1.0F);
       EXPECT_FALSE(m.unlit);
     }},
    {"MetallicRoughnessFactorsTextureAndOcclusion",
     [](json& material, json&) {
       material["pbrMetallicRoughness"]["metallicFactor"] = 0.25;
       material["pbrMetallicRoughness"]["roughnessFactor"] = 0.75;
       // Shares texture 0 with the occlusion slot but reads another coordinate set, so the set has
       // to be kept per use and not per texture or image.
       material["pbrMetallicRoughness"]["metallicRoughnessTexture"] = {{"index", 0},
                                                                       {"texCoord", 1}};
       material["occlusionTexture"] = {{"index", 0}, {"strength", 0.5}};
       material["extensions"]["KHR_materials_emissive_strength"] = {{"emissiveStrength", 3.0}};
     },
     [](const MaterialData& m) {
       EXPECT_EQ(m.metallic, 0.25F);
       EXPECT_EQ(m.roughness, 0.75F);
       EXPECT_EQ(m.metallicRoughnessTexture.image, 0);
       EXPECT_EQ(m.metallicRoughnessTexture.texCoord, 1u);
       EXPECT_EQ(m.occlusionTexture.image, 0);  // the same image, decoded once
       EXPECT_EQ(m.occlusionTexture.texCoord, 0u);
       EXPECT_EQ(m.occlusionStrength, 0.5F);
       // The strength is also kept by itself, beside the emissive colour it has been multiplied
       // into. Code that uses both must not apply it twice.
       EXPECT_EQ(m.emissiveStrength, 3.0F);
     }},
    {"FactorsOutsideZeroToOneKeepTheDefaults",
     [](json& material, json&) {
       material["pbrMetallicRoughness"]["metallicFactor"] = 1.5;
       // Of the three values this is the one that tells falling back from clamping: clamped, -0.25
       // would become 0, while the default is 1. For 1.5 and 2.0 both ways give 1.
       material["pbrMetallicRoughness"]["roughnessFactor"] = -0.25;
       material["occlusionTexture"] = {{"index", 0}, {"strength", 2.0}};
     },
     [](const MaterialData& m) {
       EXPECT_EQ(m.metallic, 1.0F);
       EXPECT_EQ(m.roughness, 1.0F);
       EXPECT_EQ(m.occlusionStrength, 1.0F);
     }},
    {"Unlit",
     [](json& material, json& gltf) {
       material["extensions"]["KHR_materials_unlit"] = json::object();
       // Listing the extension as required makes the load itself part of the check, since a loader
       // has to refuse a file that requires an extension it does not support.
       gltf["extensionsRequired"] = {"KHR_materials_unlit"};
       gltf["extensionsUsed"] = {"KHR_materials_unlit"};
     },
     [](const MaterialData& m) { EXPECT_TRUE(m.unlit); }},
};

INSTANTIATE_TEST_SUITE_P(Materials, MaterialConversion, testing::ValuesIn(kConversionCases),
                         [](const testing::TestParamInfo<MaterialCase>& param) {
                           return std::string(param.param.name);
                         });

// COLOR_0 and TEXCOORD_1 in each form glTF allows, appended to the quad's buffer.
struct AttributeCase {
  const char* name;
  const char* attribute;
  int componentType;
  const char* type;
  // The same values are written for all four vertices, as doubles that are cast to the component
  // type when the buffer is filled, so one list serves floats, bytes and shorts.
  std::vector<double> values;  // per vertex, the accessor's components as stored
  bool normalized;
  std::vector<float> expected;  // per vertex, what the Vertex holds (colour rgba or uv)
};
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class VertexAttributes : public testing::TestWithParam<AttributeCase> {};

// Appends one attribute to the quad as view 5 and accessor 5, the next free indices of each, then
// loads the model and checks that every vertex holds the converted values.
TEST_P(VertexAttributes, AreRead) {
  const AttributeCase& c = GetParam();
  TempFolder folder;
  Quad quad;
  const std::size_t offset = quad.bin.size();
  for (int vertex = 0; vertex < 4; ++vertex) {
    for (double value : c.values) {
      // The three checks exclude one another, so a value is appended once. A component type
      // outside them would append nothing and leave a stride of zero, so a new type needs its own
      // line here.
      if (c.componentType == 5126) Append(quad.bin, static_cast<float>(value));
      if (c.componentType == 5121) Append(quad.bin, static_cast<std::uint8_t>(value));
      if (c.componentType == 5123) Append(quad.bin, static_cast<std::uint16_t>(value));
    }
    while (quad.bin.size() % 4 != 0) quad.bin.push_back(0);  // glTF aligns each element
  }
  // Dividing by the four vertices gives the padded element size: 4 for two bytes plus padding, 8
  // for four shorts, 12 for three floats. This relies on the quad's buffer ending on a multiple of
  // four, or the first element would be longer than the rest.
  const std::size_t stride = (quad.bin.size() - offset) / 4;
  quad.json["buffers"][0]["byteLength"] = quad.bin.size();
  quad.json["bufferViews"].push_back({{"buffer", 0},
                                      {"byteOffset", offset},
                                      {"byteLength", quad.bin.size() - offset},
                                      {"byteStride", stride}});
  json accessor = {
      {"bufferView", 5}, {"componentType", c.componentType}, {"count", 4}, {"type", c.type}};
  // The flag makes the stored integers fractions of their type's maximum: 51 of 255 and 13107 of
  // 65535 both read as 0.2. Floats are taken as they stand.
  if (c.normalized) accessor["normalized"] = true;
  quad.json["accessors"].push_back(accessor);
  quad.json["meshes"][0]["primitives"][0]["attributes"][c.attribute] = 5;
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ASSERT_EQ(model.vertices.size(), 4u);
  ExpectWellFormed(model);
  for (const Vertex& v : model.vertices) {
    const bool isColor = std::string(c.attribute) == "COLOR_0";
    const std::vector<float> got = isColor ? std::vector<float>(v.color, v.color + 4)
                                           : std::vector<float>(v.texcoord1, v.texcoord1 + 2);
    // A colour has four floats and a coordinate pair two, so a row whose expected list has the
    // wrong length stops here before the loop indexes past its end.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-6F) << k;
    if (!isColor) {
      // Without COLOR_0 a vertex must be opaque white, which leaves the result unchanged wherever
      // the colour is multiplied in. Zeros would turn such models black.
      EXPECT_EQ(std::vector<float>(v.color, v.color + 4), (std::vector<float>{1, 1, 1, 1}));
    }
  }
}

// Three-component colours must gain an alpha of 1, which the first row shows. The integer rows use
// values that come out as short decimals, so the expected numbers can be checked by hand: 102 of
// 255 is 0.4.
INSTANTIATE_TEST_SUITE_P(
    Meshes, VertexAttributes,
    testing::Values(
        AttributeCase{"ColorVec3Float",
                      "COLOR_0",
                      5126,
                      "VEC3",
                      {0.25, 0.5, 1.0},
                      false,
                      {0.25F, 0.5F, 1, 1}},
        AttributeCase{"ColorVec4UnsignedByte",
                      "COLOR_0",
                      5121,
                      "VEC4",
                      {255, 0, 51, 102},
                      true,
                      {1, 0, 0.2F, 0.4F}},
        AttributeCase{"ColorVec4UnsignedShort",
                      "COLOR_0",
                      5123,
                      "VEC4",
                      {65535, 0, 13107, 65535},
                      true,
                      {1, 0, 0.2F, 1}},
        AttributeCase{"SecondTexcoordFloat",
                      "TEXCOORD_1",
                      5126,
                      "VEC2",
                      {0.75, 0.125},
                      false,
                      {0.75F, 0.125F}},
        AttributeCase{
            "SecondTexcoordUnsignedByte", "TEXCOORD_1", 5121, "VEC2", {255, 51}, true, {1, 0.2F}}),
    [](const testing::TestParamInfo<AttributeCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace game::detail
