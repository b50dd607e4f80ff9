// What the loader meets without refusing the model (a texture left out, a camera index that
// names nothing) comes back as notes; LoadModel writes them, once each and in the order met,
// before its own line, and the loader itself writes nothing.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log.h"
#include "model_loader.h"
#include "reasons.h"
#include "scene_fixture.h"

namespace game::test {
namespace {

// One triangle drawn twice: the first primitive's material names a texture whose image file is
// not there, node 1 names camera 7 of a file with no cameras. The second primitive's material
// (@MATERIAL@) is 0, or 5, which does not exist and refuses the model after the texture's note.
constexpr const char* kFixture = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"mesh": 0}, {"camera": 7}],
  "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"uri": "missing.png"}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0},
                             {"attributes": {"POSITION": 0}, "material": @MATERIAL@}]}],
  "buffers": [{"uri": "triangle.bin", "byteLength": 36}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}]
})";

// The log's lines numbered first onwards (as LogLinesWritten counts them).
std::vector<std::string> LinesSince(std::uint64_t first) {
  std::string text(detail::kHeldLogLines * (detail::kHeldLogLineLength + 1) + 1, '\0');
  text.resize(detail::CopyHeldLogLines(first, text.data(), text.size()));
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class ModelNotes : public SceneTest {
 protected:
  std::string WriteFixture(const char* material) {
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::ofstream bin(dir_ + "/triangle.bin", std::ios::binary);
    bin.write(reinterpret_cast<const char*>(triangle), sizeof(triangle));
    std::string json = kFixture;
    json.replace(json.find("@MATERIAL@"), 10, material);
    std::string path = dir_ + "/noted.gltf";
    std::ofstream(path) << json;
    return path;
  }
};

TEST_F(ModelNotes, LoadModelWritesTheLoadersNotesOnceInOrderBeforeItsOwnLine) {
  struct Case {
    const char* material;
    bool loads;
  };
  for (const Case c : {Case{"0", true}, Case{"5", false}}) {
    SCOPED_TRACE(c.material);
    const std::string path = WriteFixture(c.material);
    const std::string texture =
        path + ": " + detail::ReasonText(detail::Reason::kModelMissingTexture);
    const std::string camera = path + ": node 1 names camera 7, which does not exist; left out";

    std::uint64_t before = detail::LogLinesWritten();
    detail::ModelData data;
    EXPECT_EQ(detail::LoadModelData(path.c_str(), data).Ok(), c.loads);
    EXPECT_EQ(detail::LogLinesWritten(), before) << "the loader wrote to the log";
    // The refused load stops before the cameras are read.
    EXPECT_EQ(data.notes.size(), c.loads ? 2u : 1u);

    before = detail::LogLinesWritten();
    const Handle model = LoadModel(path.c_str());
    const std::vector<std::string> lines = LinesSince(before);
    ASSERT_EQ(lines.size(), 2u) << LogText();
    EXPECT_EQ(lines[0].rfind(texture + " (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("missing.png"), std::string::npos) << lines[0];
    if (c.loads) {
      EXPECT_GE(model, 1);
      EXPECT_EQ(lines[1], camera);
      EXPECT_EQ(DeleteModel(model), 0);
    } else {
      EXPECT_EQ(model, -1);
      EXPECT_EQ(
          lines[1].rfind(path + ": " + detail::ReasonText(detail::Reason::kModelBadMaterial), 0),
          0u)
          << lines[1];
    }
  }
}

}  // namespace
}  // namespace game::test
