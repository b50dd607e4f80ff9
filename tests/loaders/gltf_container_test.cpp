// The container: GLB framing, JSON syntax, size and nesting depth, and the file itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

// The first two rows write quad.gltf themselves through the path-only function, because text that
// is not valid JSON cannot be made by editing the quad's parsed object. The other two edit that
// object and leave the writing to the quad.
const BrokenCase kContainerCases[] = {
    {"BrokenJson", nullptr,
     [](const fs::path& f) {
       WriteText(f / "quad.gltf", R"({"asset": {"version": "2.0"}, "meshes": [)");
     },
     Reason::kModelParseFailed},
    {"NotJsonAtAll", nullptr,
     [](const fs::path& f) { WriteText(f / "quad.gltf", "solid cube\nfacet normal 0 0 1\n"); },
     Reason::kModelParseFailed},
    {"DeepJson",
     [](Quad& q, const fs::path&) { q.json["extras"] = Nested(kMaxModelJsonDepth + 10); }, nullptr,
     Reason::kModelParseFailed},
    {"HugeJson",
     [](Quad& q, const fs::path&) {
       // The padding alone is as long as the byte limit, so its key, its quotes and the rest of
       // the quad's JSON push the file over it.
       q.json["extras"] = {{"padding", std::string(kMaxModelJsonBytes, ' ')}};
     },
     nullptr, Reason::kFileTooLarge},
};

INSTANTIATE_TEST_SUITE_P(Container, BrokenModelTest, testing::ValuesIn(kContainerCases),
                         BrokenCaseName);

TEST(BrokenModel, TruncatedGlbIsRefusedAtEveryLength) {
  const fs::path source = kCorpus / "valid-edge/tinygltf/zero-sized-bin-chunk-issue-440.glb";
  std::ifstream file(source, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  // An unreadable corpus file would give no bytes, and the loop below would then pass without
  // testing a single length.
  ASSERT_GT(bytes.size(), 100u);
  // Steps of 7 start at 0, so empty input is tried too, and stop short of the full size, which
  // would not be a cut file.
  for (std::size_t length = 0; length < bytes.size(); length += 7) {
    ModelData model;
    EXPECT_NE(LoadModelDataFromMemory(bytes.data(), length, "", model).reason, Reason::kNone)
        << length;
    EXPECT_TRUE(model.vertices.empty());
  }
}

TEST(BrokenModel, MissingPathsAndFolders) {
  TempFolder folder;
  ModelData model;
  EXPECT_EQ(LoadModelData(nullptr, model).reason, Reason::kNullFileName);
  EXPECT_EQ(LoadModelData("", model).reason, Reason::kFileNotFound);
  EXPECT_EQ(Load(folder.ModelFolder() / "absent.gltf", model), Reason::kFileNotFound);
  EXPECT_EQ(Load(folder.ModelFolder(), model), Reason::kNotRegularFile);
  ASSERT_EQ(mkfifo((folder.ModelFolder() / "pipe.gltf").c_str(), 0600), 0);
  EXPECT_EQ(Load(folder.ModelFolder() / "pipe.gltf", model),
            Reason::kNotRegularFile);  // and does not hang
}

}  // namespace
}  // namespace game::detail
