// The optional decoders' libraries: with one of them missing (its name pointed at a file that does
// not exist, through the loader's test seam), only the files that need it are refused, with a
// reason that names the library; every other file loads as before, and so do those files once the
// library is back.
#include "decoder_libraries.h"

#include <gtest/gtest.h>

#include <string>

#include "image_decode.h"
#include "image_fixtures.h"
#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

constexpr const char* kMissingName = "libgame-not-installed.so.0";

// The library under kMissingName for the scope's life.
class MissingLibrary {
 public:
  explicit MissingLibrary(DecoderLibrary library) : library_(library) {
    UseDecoderLibraryNameForTest(library_, kMissingName);
  }
  ~MissingLibrary() { UseDecoderLibraryNameForTest(library_, nullptr); }
  MissingLibrary(const MissingLibrary&) = delete;
  MissingLibrary& operator=(const MissingLibrary&) = delete;

 private:
  DecoderLibrary library_;
};

struct GeometryCase {
  const char* name;
  DecoderLibrary library;
  const char* needsIt;  // corpus files
  const char* plain;
  const char* extension;  // named in the refusal
};
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class MissingGeometryDecoder : public testing::TestWithParam<GeometryCase> {};

TEST_P(MissingGeometryDecoder, RefusesOnlyTheFilesThatNeedIt) {
  const GeometryCase& c = GetParam();
  {
    const MissingLibrary missing(c.library);
    ModelData model;
    std::string detail;
    EXPECT_EQ(ReasonName(Load(kCorpus / c.needsIt, model, &detail)),
              std::string(ReasonName(Reason::kDecoderLibraryMissing)))
        << detail;
    EXPECT_TRUE(model.vertices.empty());
    EXPECT_NE(detail.find(kMissingName), std::string::npos) << detail;
    EXPECT_NE(detail.find(c.extension), std::string::npos) << detail;
    // The same refusal on a second file: the failed open is remembered, not retried per file.
    EXPECT_EQ(Load(kCorpus / c.needsIt, model, &detail), Reason::kDecoderLibraryMissing);

    ModelData plain;
    EXPECT_EQ(Load(kCorpus / c.plain, plain, &detail), Reason::kNone) << detail;
    EXPECT_FALSE(plain.vertices.empty());
  }
  ModelData model;
  std::string detail;
  EXPECT_EQ(Load(kCorpus / c.needsIt, model, &detail), Reason::kNone) << detail;
  EXPECT_FALSE(model.vertices.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DecoderLibraries, MissingGeometryDecoder,
    testing::Values(GeometryCase{"Draco", DecoderLibrary::kDraco, "models/Box/glTF-Draco/Box.gltf",
                                 "models/Box/glTF/Box.gltf", "KHR_draco_mesh_compression"},
                    GeometryCase{"Meshopt", DecoderLibrary::kMeshopt,
                                 "models/Duck/glTF-Meshopt/Duck.glb", "models/Duck/glTF/Duck.gltf",
                                 "EXT_meshopt_compression"}),
    [](const testing::TestParamInfo<GeometryCase>& param) {
      return std::string(param.param.name);
    });

// Without libwebp a WebP image is refused and a PNG still decodes; in a model, a texture whose
// WebP image cannot be used takes its PNG source, and the log line names the library.
TEST(DecoderLibraries, MissingLibwebpRefusesOnlyWebpImages) {
  const testing_images::Pixels red = testing_images::Solid(4, 4, 255, 0, 0);
  const std::vector<std::uint8_t> webp = testing_images::EncodeWebp(red, true);
  const std::vector<std::uint8_t> png =
      testing_images::EncodePng(red, testing_images::PngKind::kRgba8);
  {
    const MissingLibrary missing(DecoderLibrary::kWebp);
    ImageData image;
    const Status status = DecodeImage(webp.data(), webp.size(), image);
    EXPECT_EQ(ReasonName(status.reason), std::string(ReasonName(Reason::kDecoderLibraryMissing)));
    EXPECT_NE(status.detail.find(kMissingName), std::string::npos) << status.detail;
    EXPECT_TRUE(image.rgba.empty());
    EXPECT_TRUE(DecodeImage(png.data(), png.size(), image).Ok());

    ReadLog();  // what earlier tests wrote
    ModelData model;
    std::string detail;
    ASSERT_EQ(Load(kCorpus / "images/webp-textures.gltf", model, &detail), Reason::kNone) << detail;
    ASSERT_GE(model.materials[0].baseColorTexture.image, 0);
    EXPECT_EQ(
        model.images[static_cast<std::size_t>(model.materials[0].baseColorTexture.image)].width,
        24u);                                               // the PNG source
    EXPECT_EQ(model.materials[0].normalTexture.image, -1);  // WebP only: the fallback
    const std::string log = ReadLog();
    EXPECT_NE(
        log.find(std::string(ReasonText(Reason::kDecoderLibraryMissing)) + ": " + kMissingName),
        std::string::npos)
        << log;
  }
  ImageData image;
  EXPECT_TRUE(DecodeImage(webp.data(), webp.size(), image).Ok());
  EXPECT_EQ(image.width, 4u);
}

}  // namespace
}  // namespace game::detail
