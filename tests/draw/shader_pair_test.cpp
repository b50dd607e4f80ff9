// User shader pairs through the real device: the guard at load (against the device's own limits
// and features) and, for pairs it lets through, the pair check and the first draw, with the
// validation layer on (SceneTest's TearDown fails on any message).
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture_values.h"
#include "scene_fixture.h"
#include "scene_state.h"
#include "stage_pair.h"
#include "test_files.h"
#include "validation.h"

namespace game::test {
namespace {

enum class Outcome { kDrawn, kPairRefused, kVertexRefused, kPixelRefused };

struct PairCase {
  const char* vertex;
  const char* pixel;
  Outcome outcome;
  bool showsMaterial;  // the pixel shader paints the material's diffuse colour
  const char* logged;  // a piece of the line a refusal writes
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.vertex << " + " << c.pixel; }

std::string LoaderShader(const char* name) {
  return std::string(GAME_LOADER_TEST_SHADER_DIR) + "/" + name;
}

int Occurrences(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

class ShaderPairDraw : public SceneTest, public testing::WithParamInterface<PairCase> {};

TEST_P(ShaderPairDraw, IsRefusedWithALineOrDrawnCleanly) {
  const PairCase& c = GetParam();
  const Handle vertex = LoadVertexShader(LoaderShader(c.vertex).c_str());
  const Handle pixel = LoadPixelShader(LoaderShader(c.pixel).c_str());
  if (c.outcome == Outcome::kVertexRefused || c.outcome == Outcome::kPixelRefused) {
    const bool vertexRefused = c.outcome == Outcome::kVertexRefused;
    EXPECT_EQ(vertexRefused ? vertex : pixel, -1);
    EXPECT_GE(vertexRefused ? pixel : vertex, 1) << LogText();
    const std::string line = std::string(vertexRefused ? c.vertex : c.pixel) + ": " + c.logged;
    EXPECT_NE(LogText().find(line), std::string::npos) << "no line \"" << line << "\" in\n"
                                                       << LogText();
    return;
  }
  ASSERT_GE(vertex, 1) << LogText();
  ASSERT_GE(pixel, 1) << LogText();
  // Checked before any draw, with the line the first draw writes, both files named.
  const std::string line = "graphics pipeline (" + LoaderShader(c.vertex) + " + " +
                           LoaderShader(c.pixel) +
                           "): the shader pair's stages do not fit together (" + c.logged;
  EXPECT_EQ(CheckShaderPair(vertex, pixel), c.outcome == Outcome::kDrawn ? 0 : -1);
  EXPECT_EQ(Occurrences(LogText(), line), c.outcome == Outcome::kDrawn ? 0 : 1)
      << "no line \"" << line << "\" in\n"
      << LogText();
  ASSERT_EQ(SetUserShaderMode(true), 0);
  ASSERT_EQ(SelectVertexShader(vertex), 0);
  ASSERT_EQ(SelectPixelShader(pixel), 0);
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle model = detail::CreateModelFromData("test model", data);
  ASSERT_GE(model, 1) << LogText();
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawModel(model), c.outcome == Outcome::kDrawn ? 0 : -1) << LogText();
    ASSERT_EQ(Present(), 0);
  }
  if (c.outcome == Outcome::kPairRefused) {
    // The first draw writes the line once more; the second draw does not retry the pair.
    EXPECT_EQ(Occurrences(LogText(), line), 2) << LogText();
  } else if (c.showsMaterial) {
    ExpectPixel(Captured(2), 320, 240, kRed);
  }
}

constexpr Outcome kDrawn = Outcome::kDrawn;
constexpr Outcome kPairRefused = Outcome::kPairRefused;
constexpr Outcome kVertexRefused = Outcome::kVertexRefused;
constexpr Outcome kPixelRefused = Outcome::kPixelRefused;

INSTANTIATE_TEST_SUITE_P(
    Pairs, ShaderPairDraw,
    testing::Values(
        // Accepted pairs draw at the first frame without a validation message.
        PairCase{"renumbered.vert.spv", "renumbered.frag.spv", kDrawn, false, ""},
        PairCase{"renumbered.vert.spv", "demo.frag.spv", kDrawn, false, ""},
        PairCase{"vec4_array20_output.vert.spv", "vec4_array20_input.frag.spv", kDrawn, false, ""},
        PairCase{"mat3_input.vert.spv", "normal_output.frag.spv", kDrawn, true, ""},
        PairCase{"mat3_input_layout_end.vert.spv", "normal_output.frag.spv", kDrawn, true, ""},
        PairCase{"vec2_array_input.vert.spv", "normal_output.frag.spv", kDrawn, true, ""},
        PairCase{"block_output.vert.spv", "block_input.frag.spv", kDrawn, true, ""},
        PairCase{"member_locations_output.vert.spv", "member_locations_input.frag.spv", kDrawn,
                 true, ""},

        PairCase{"color_output.vert.spv", "color_input.frag.spv", kDrawn, true, ""},
        PairCase{"color_output.vert.spv", "flat_color_input.frag.spv", kDrawn, true, ""},
        // Each stage fine alone, the pair not: refused at the first draw.
        PairCase{"color_output.vert.spv", "ivec4_input.frag.spv", kPairRefused, false,
                 "location 0 component 0: the vertex shader writes a float4"},
        PairCase{"demo.vert.spv", "color_input.frag.spv", kPairRefused, false,
                 "location 0 component 0: the vertex shader writes a float3"},
        PairCase{"position_only.vert.spv", "color_input.frag.spv", kPairRefused, false,
                 "the pixel shader reads location 0 component 0"},
        // The validation layer reports a block against plain variables.
        PairCase{"block_output.vert.spv", "split_block_input.frag.spv", kPairRefused, false,
                 "location 0 component 0: the vertex output and the pixel input are declared"},
        // Outputs left unread, whole variables or half a location, are valid and drawn (the
        // layer's performance warnings about them are logged, not faults).
        PairCase{"demo.vert.spv", "normal_output.frag.spv", kDrawn, true, ""},
        PairCase{"color_output.vert.spv", "vec3_output.frag.spv", kDrawn, false, ""},
        PairCase{"block_output.vert.spv", "vec3_output.frag.spv", kDrawn, false, ""},
        PairCase{"component_output.vert.spv", "first_half_input.frag.spv", kDrawn, false, ""},
        // Refused at load against this device: past its limits or needing features it lacks.
        PairCase{"vec4_array64_output.vert.spv", "color_input.frag.spv", kVertexRefused, false,
                 "stage interface past the device's limits"},
        PairCase{"color_output.vert.spv", "vec4_array64_input.frag.spv", kPixelRefused, false,
                 "stage interface past the device's limits"},
        PairCase{"spec_array_output.vert.spv", "color_input.frag.spv", kVertexRefused, false,
                 "stage interface past the device's limits"},
        PairCase{"block_past_limit.vert.spv", "color_input.frag.spv", kVertexRefused, false,
                 "stage interface past the device's limits"},
        PairCase{"color_output.vert.spv", "output_location9.frag.spv", kPixelRefused, false,
                 "stage interface past the device's limits"},
        PairCase{"clip_distance.vert.spv", "color_input.frag.spv", kVertexRefused, false,
                 "capability or extension the device was not created with"},
        PairCase{"color_output.vert.spv", "sample_id.frag.spv", kPixelRefused, false,
                 "capability or extension the device was not created with"},
        PairCase{"color_output.vert.spv", "primitive_id.frag.spv", kPixelRefused, false,
                 "capability or extension the device was not created with"},
        PairCase{"color_output.vert.spv", "blend_index.frag.spv", kPixelRefused, false,
                 "fragment output does not match the colour target"}),
    [](const testing::TestParamInfo<PairCase>& param) {
      std::string name = std::string(param.param.vertex) + "_" + param.param.pixel;
      std::string clean;
      for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) clean += c;
      }
      return clean;
    });

// One user stage beside the library's other: the library picks the form of its stage (full, or
// basic without locations 5 and 6) that meets the user's best: every output read before outputs
// left unread (valid, but each a performance warning of the layer), the full form on a tie; when
// neither form fits the pair is refused at the first draw.
enum class LibraryForm { kFull, kBasic, kNone };

struct LibraryCase {
  const char* vertex;  // a user file, or null for the library's own stage
  const char* pixel;
  LibraryForm form;    // of the library's stage that is picked; kNone when the pair is refused
  const char* logged;  // a piece of the refusal's line
};
void PrintTo(const LibraryCase& c, std::ostream* os) {
  *os << (c.vertex != nullptr ? c.vertex : "library") << " + "
      << (c.pixel != nullptr ? c.pixel : "library");
}

class LibraryStageBesideUser : public SceneTest, public testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryStageBesideUser, PicksTheFormThatFitsOrRefusesThePair) {
  const LibraryCase& c = GetParam();
  const bool userVertex = c.vertex != nullptr;
  const Handle user = userVertex ? LoadVertexShader(LoaderShader(c.vertex).c_str())
                                 : LoadPixelShader(LoaderShader(c.pixel).c_str());
  ASSERT_GE(user, 1) << LogText();
  ASSERT_EQ(SetUserShaderMode(true), 0);
  ASSERT_EQ(userVertex ? SelectVertexShader(user) : SelectPixelShader(user), 0);
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle model = detail::CreateModelFromData("test model", data);
  ASSERT_GE(model, 1) << LogText();
  const detail::SceneState& scene = detail::Scene();
  const detail::ShaderPair pair = detail::CurrentShaderPair(detail::Scene());
  const detail::ShaderObject& picked = userVertex ? pair.fragment : pair.vertex;
  const VkShaderModule full =
      userVertex ? scene.libraryFragmentShader.module : scene.libraryVertexShader.module;
  const VkShaderModule basic =
      userVertex ? scene.libraryBasicFragmentShader.module : scene.libraryBasicVertexShader.module;
  EXPECT_EQ(picked.module, c.form == LibraryForm::kBasic ? basic : full);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawModel(model), c.form == LibraryForm::kNone ? -1 : 0) << LogText();
    ASSERT_EQ(Present(), 0);
  }
  if (c.form == LibraryForm::kNone) {
    const std::string file = LoaderShader(userVertex ? c.vertex : c.pixel);
    const std::string line =
        "graphics pipeline (" +
        (userVertex ? file + " + library pixel shader" : "library vertex shader + " + file) +
        "): the shader pair's stages do not fit together (" + c.logged;
    EXPECT_NE(LogText().find(line), std::string::npos) << "no line \"" << line << "\" in\n"
                                                       << LogText();
  } else {
    EXPECT_EQ(LogText().find("graphics pipeline"), std::string::npos) << LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    LibraryForms, LibraryStageBesideUser,
    testing::Values(
        // The demo's stages write and read locations 0 to 4: the library's basic forms.
        LibraryCase{"demo.vert.spv", nullptr, LibraryForm::kBasic, ""},
        LibraryCase{nullptr, "demo.frag.spv", LibraryForm::kBasic, ""},
        // Neither form meets a vec4 at location 0.
        LibraryCase{"color_output.vert.spv", nullptr, LibraryForm::kNone,
                    "location 0 component 0: the vertex shader writes a float4"},
        LibraryCase{nullptr, "color_input.frag.spv", LibraryForm::kNone,
                    "location 0 component 0: the vertex shader writes a float3"},
        // A pixel shader reading fewer outputs than either form writes: the full form.
        LibraryCase{nullptr, "normal_output.frag.spv", LibraryForm::kFull, ""},
        LibraryCase{nullptr, "vec3_output.frag.spv", LibraryForm::kFull, ""}),
    [](const testing::TestParamInfo<LibraryCase>& param) {
      std::string clean;
      for (char c : std::string(param.param.vertex != nullptr ? param.param.vertex : "library") +
                        (param.param.pixel != nullptr ? param.param.pixel : "library")) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) clean += c;
      }
      return clean;
    });

// The demo's vertex shader with a flat-colour pixel shader (the debugging case): valid Vulkan, so
// the box is drawn in the colour of its front face; the validation layer notes the four vertex
// outputs nobody reads as performance warnings, which are logged and are not faults (TearDown
// still fails on any error or other warning).
class UnreadOutputs : public SceneTest {};

TEST_F(UnreadOutputs, DemoVertexShaderWithAFlatPixelShaderDrawsTheBox) {
  ASSERT_NO_FATAL_FAILURE(UseShaderFiles(LoaderShader("demo.vert.spv"), TestShader("flat.frag")));
  ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
  const std::uint32_t warningsBefore = detail::PerformanceWarningCount();
  const Color faces[6] = {kRed, kGreen, kBlue, kYellow, kMagenta, kCyan};
  detail::ModelData box;
  AddBox(box, 320, 240, 0, 50, faces);
  const Handle model = Upload(box);
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(DrawModel(model), 0) << LogText();
  ASSERT_EQ(Present(), 0);
  const Picture picture = Captured(1);
  ExpectPixel(picture, 320, 240, kRed);
  ExpectPixel(picture, 290, 210, kRed);
  ExpectPixel(picture, 10, 10, {0, 0, 0, 1});
  EXPECT_GT(detail::PerformanceWarningCount(), warningsBefore);
  EXPECT_NE(LogText().find("validation layer, performance warning (not a fault): "),
            std::string::npos)
      << LogText();
  EXPECT_EQ(LogText().find("graphics pipeline"), std::string::npos) << LogText();
}

// CheckShaderPair's own refusals: handles that are not a loaded vertex shader and a loaded pixel
// shader, in that order, each with its line.
class ShaderPairCheck : public SceneTest {};

TEST_F(ShaderPairCheck, RefusesHandlesThatAreNotAVertexAndAPixelShader) {
  const Handle vertex = LoadVertexShader(TestShader("flat.vert").c_str());
  const Handle pixel = LoadPixelShader(TestShader("flat.frag").c_str());
  ASSERT_GE(vertex, 1) << LogText();
  ASSERT_GE(pixel, 1) << LogText();
  EXPECT_EQ(CheckShaderPair(vertex, pixel), 0) << LogText();
  struct Case {
    Handle vertex;
    Handle pixel;
    const char* line;
  };
  const Case cases[] = {
      {pixel, vertex, "CheckShaderPair: wrong shader stage"},
      {vertex, vertex, "CheckShaderPair: wrong shader stage"},
      {0, pixel, "CheckShaderPair: invalid, stale or wrong-kind handle"},
      {vertex, pixel + 1000, "CheckShaderPair: invalid, stale or wrong-kind handle"},
  };
  for (const Case& c : cases) {
    const int linesBefore = Occurrences(LogText(), c.line);
    EXPECT_EQ(CheckShaderPair(c.vertex, c.pixel), -1) << c.line;
    EXPECT_EQ(Occurrences(LogText(), c.line), linesBefore + 1) << LogText();
  }
  ASSERT_EQ(DeleteShader(pixel), 0);
  EXPECT_EQ(CheckShaderPair(vertex, pixel), -1) << "a deleted shader";
}

// Every stage pair the interface fuzzer (or an attack before it) found, replayed through the
// library: each stage is refused with a line naming its file, or the pair is refused with a line
// at its first draw, or it draws; never a crash, never a validation message.
class StagePairFindings : public SceneTest {};

void WriteBytes(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

TEST_F(StagePairFindings, AreRefusedWithALineOrDrawnCleanly) {
  const std::filesystem::path folder =
      std::filesystem::path(GAME_SCENE_TEST_CORPUS_DIR) / "regressions" / "stage_interface";
  detail::ModelData data;
  AddSquare(data, 320, 240, 0, 50, kRed);
  const Handle model = detail::CreateModelFromData("test model", data);
  ASSERT_GE(model, 1) << LogText();
  ASSERT_EQ(SetUserShaderMode(true), 0);
  int replayed = 0;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(entry.path().string(), bytes));
    fuzz::StagePair pair;
    ASSERT_TRUE(fuzz::SplitStagePair(bytes.data(), bytes.size(), pair));
    const std::string name = dir_ + "/finding-" + std::to_string(++replayed);
    WriteBytes(name + ".vert.spv", pair.vertex, pair.vertexSize);
    WriteBytes(name + ".frag.spv", pair.pixel, pair.pixelSize);
    const Handle vertex = LoadVertexShader((name + ".vert.spv").c_str());
    const Handle pixel = LoadPixelShader((name + ".frag.spv").c_str());
    for (const auto& [handle, file] :
         {std::pair{vertex, name + ".vert.spv: "}, std::pair{pixel, name + ".frag.spv: "}}) {
      if (handle == -1) {
        EXPECT_NE(LogText().find(file), std::string::npos) << LogText();
      }
    }
    if (vertex >= 1 && pixel >= 1) {
      ASSERT_EQ(SelectVertexShader(vertex), 0);
      ASSERT_EQ(SelectPixelShader(pixel), 0);
      ASSERT_EQ(ClearDrawTarget(), 0);
      if (DrawModel(model) != 0) {
        std::string subject = "graphics pipeline (";
        subject.append(name).append(".vert.spv + ").append(name).append(".frag.spv): ");
        EXPECT_NE(LogText().find(subject), std::string::npos) << LogText();
      }
      ASSERT_EQ(Present(), 0);
    }
    for (const Handle shader : {vertex, pixel}) {
      if (shader >= 1) {
        EXPECT_EQ(DeleteShader(shader), 0);
      }
    }
  }
  EXPECT_GT(replayed, 0) << "no findings in " << folder;
}

}  // namespace
}  // namespace game::test
