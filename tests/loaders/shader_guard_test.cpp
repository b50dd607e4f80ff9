/*
 * Checks SPIR-V modules from the shader test folder against CheckShaderBinary and compares the
 * reason it gives with the one each table row expects. Most tests are parameterized: a row names a
 * file and a stage, the test reads the bytes, runs the check and compares. Later groups build on
 * the same path, varying the device's limits and features, looking at the ShaderInterfaceSummary
 * the check fills in, or damaging a good module before checking it. The pair tests run the check
 * once for each stage and hand both summaries to StagesFit, so both modules must be accepted on
 * their own first.
 */
#include "shader_guard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace game::detail {
namespace {

// Reads a whole file by its name inside the shader folder. The function returns a value, so it
// can't use a fatal ASSERT: a file that can't be opened is recorded as a failure, yet the caller
// still gets an empty vector and goes on. That is why the table tests that check a single file
// against an expected reason assert that the bytes aren't empty before they judge it.
std::vector<std::uint8_t> ReadShader(const std::string& name) {
  const std::string path = std::string(GAME_TEST_SHADER_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  // The streambuf iterators copy raw bytes. An istream_iterator would skip bytes that look like
  // white space and so shift the words of the module.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the form of the check that takes no device limits and no summary. Tests that depend on a
// device call CheckShaderBinary themselves with a ShaderDeviceLimits.
Reason Check(const std::vector<std::uint8_t>& bytes, ShaderStage stage,
             std::string* detail = nullptr) {
  Status status = CheckShaderBinary(bytes.data(), bytes.size(), stage);
  // Only the detail is moved out of the status, so the reason returned below is still intact.
  if (detail != nullptr) *detail = std::move(status.detail);
  return status.reason;
}

struct FileCase {
  const char* file;
  // The stage the caller claims, which need not be the one the module was built for: the
  // wrong-stage rows depend on the two being independent.
  ShaderStage stage;
  Reason expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failing case would show its parameter as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

// Carries no state. It only ties the TEST_P body to the table that is instantiated under the same
// class name.
class ShaderFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(ShaderFileTest, GivesTheExpectedReason) {
  const FileCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadShader(c.file);
  ASSERT_FALSE(bytes.empty());
  std::string detail;
  // Comparing the names instead of the enum values makes a failure print both reasons in words.
  // The std::string on one side makes it a comparison of text.
  EXPECT_EQ(ReasonName(Check(bytes, c.stage, &detail)), std::string(ReasonName(c.expected)))
      << c.file << ": " << detail;
}

constexpr ShaderStage kVs = ShaderStage::kVertex;
constexpr ShaderStage kFs = ShaderStage::kFragment;

INSTANTIATE_TEST_SUITE_P(
    Files, ShaderFileTest,
    testing::Values(FileCase{"good.vert.spv", kVs, Reason::kNone},
                    FileCase{"good.frag.spv", kFs, Reason::kNone},
                    FileCase{"vec4_position.vert.spv", kVs, Reason::kNone},
                    FileCase{"vec3_output.frag.spv", kFs, Reason::kNone},
                    FileCase{"good.vert.spv", kFs, Reason::kShaderWrongStage},
                    FileCase{"good.frag.spv", kVs, Reason::kShaderWrongStage},
                    FileCase{"notmain.vert.spv", kVs, Reason::kShaderNoEntryPoint},
                    FileCase{"extra_input.vert.spv", kVs, Reason::kShaderInputMismatch},
                    FileCase{"int_input.vert.spv", kVs, Reason::kShaderInputMismatch},
                    FileCase{"output_location1.frag.spv", kFs, Reason::kShaderOutputMismatch},
                    FileCase{"int_output.frag.spv", kFs, Reason::kShaderOutputMismatch},
                    FileCase{"set2_block.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"push_constants.vert.spv", kVs, Reason::kShaderBindingMismatch},
                    FileCase{"storage_buffer.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"oversized_block.vert.spv", kVs, Reason::kShaderBindingMismatch},
                    FileCase{"sampler_binding6.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"pbr_textures.frag.spv", kFs, Reason::kNone},
                    FileCase{"cube_sampler.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    // Block sizes by their declared layout: an array's stride, a matrix's rows
                    // or columns by its majorness, against sizeof(DrawBlock).
                    FileCase{"draw_block_full.vert.spv", kVs, Reason::kNone},
                    FileCase{"row_major_tail.vert.spv", kVs, Reason::kNone},
                    FileCase{"column_major_tail.vert.spv", kVs, Reason::kShaderBindingMismatch},
                    FileCase{"frame_block_array.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    // Every texture binding takes a float sampler2D and nothing else.
                    FileCase{"emissive_sampler.frag.spv", kFs, Reason::kNone},
                    FileCase{"separate_image.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"storage_image.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"subpass_input.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"int_sampler.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"shadow_sampler.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"array_sampler.frag.spv", kFs, Reason::kShaderBindingMismatch}),
    [](const testing::TestParamInfo<FileCase>& param) {
      // GoogleTest allows only letters, digits and underscores in a case name and needs each name
      // to be unique within the suite. Dots therefore become underscores, and the stage is
      // appended because some files are listed twice: good.vert.spv claimed as a fragment shader
      // becomes good_vert_spv_as_fragment.
      std::string name = param.param.file;
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name + (param.param.stage == kVs ? "_as_vertex" : "_as_fragment");
    });

// The stage interface against a device with lavapipe's limits (32 vertex attributes, 128
// components each way, 8 colour attachments) and no optional feature, as the library creates it.
ShaderDeviceLimits TypicalDevice() {
  // Sets only the four limits and leaves the features at their defaults. It returns a fresh value
  // each time, so a test may change its own copy without affecting another test.
  ShaderDeviceLimits device;
  device.maxVertexInputAttributes = 32;
  device.maxVertexOutputComponents = 128;
  device.maxFragmentInputComponents = 128;
  device.maxFragmentOutputAttachments = 8;
  return device;
}

// Shares FileCase and its PrintTo with ShaderFileTest but is a separate suite, because its rows
// are judged against TypicalDevice.
class StageInterfaceTest : public testing::TestWithParam<FileCase> {};

TEST_P(StageInterfaceTest, GivesTheExpectedReason) {
  const FileCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadShader(c.file);
  ASSERT_FALSE(bytes.empty());
  // Passed so that these rows run the check with a summary to fill in. Its contents aren't
  // compared here; BlockPlacementTest and StagePairTest do that.
  ShaderInterfaceSummary summary;
  const Status status =
      CheckShaderBinary(bytes.data(), bytes.size(), c.stage, TypicalDevice(), &summary);
  const std::string& detail = status.detail;
  EXPECT_EQ(ReasonName(status.reason), std::string(ReasonName(c.expected)))
      << c.file << ": " << detail;
  // Only refusals are held to having a detail. Nothing is demanded of the text when the module is
  // accepted.
  if (c.expected != Reason::kNone) {
    EXPECT_FALSE(detail.empty()) << "a refusal says why";
  }
}

// The expected reasons follow from TypicalDevice's numbers. An array of 20 vec4 is 80 components
// and fits in 128, while one of 64 would be 256 and doesn't. Changing a limit in TypicalDevice can
// therefore move rows of this table from one group to another.
INSTANTIATE_TEST_SUITE_P(
    Files, StageInterfaceTest,
    testing::Values(
        // Accepted: arrays, matrices and blocks that fit the layout and the limits.
        FileCase{"mat3_input.vert.spv", kVs, Reason::kNone},
        FileCase{"mat3_input_layout_end.vert.spv", kVs, Reason::kNone},
        FileCase{"vec2_array_input.vert.spv", kVs, Reason::kNone},
        FileCase{"vec4_array20_output.vert.spv", kVs, Reason::kNone},
        FileCase{"vec4_array20_input.frag.spv", kFs, Reason::kNone},
        FileCase{"block_output.vert.spv", kVs, Reason::kNone},
        FileCase{"block_input.frag.spv", kFs, Reason::kNone},
        FileCase{"component_output.vert.spv", kVs, Reason::kNone},
        FileCase{"renumbered.vert.spv", kVs, Reason::kNone},
        FileCase{"renumbered.frag.spv", kFs, Reason::kNone},
        // Past the device's limits: each of these crashes the driver or makes the validation
        // layer report the pipeline.
        FileCase{"vec4_array64_output.vert.spv", kVs, Reason::kShaderInterfacePastLimits},
        FileCase{"vec4_array64_input.frag.spv", kFs, Reason::kShaderInterfacePastLimits},
        FileCase{"spec_array_output.vert.spv", kVs, Reason::kShaderInterfacePastLimits},
        FileCase{"spec_array_huge.vert.spv", kVs, Reason::kShaderInterfacePastLimits},
        FileCase{"location40_output.vert.spv", kVs, Reason::kShaderInterfacePastLimits},
        FileCase{"block_past_limit.vert.spv", kVs, Reason::kShaderInterfacePastLimits},
        FileCase{"output_location9.frag.spv", kFs, Reason::kShaderInterfacePastLimits},
        // Past the library's vertex layout or colour target.
        FileCase{"mat3_input_past_layout.vert.spv", kVs, Reason::kShaderInputMismatch},
        FileCase{"output_array2.frag.spv", kFs, Reason::kShaderOutputMismatch},
        FileCase{"blend_index.frag.spv", kFs, Reason::kShaderOutputMismatch},
        // Interfaces no location assignment can hold; the validator already knows three.
        FileCase{"empty_struct_output.vert.spv", kVs, Reason::kShaderInterfaceUnsupported},
        FileCase{"component_overlap.vert.spv", kVs, Reason::kShaderInvalid},
        FileCase{"missing_location.frag.spv", kFs, Reason::kShaderInvalid},
        FileCase{"nested_member_location.vert.spv", kVs, Reason::kShaderInvalid},
        // Capabilities whose device features the library does not enable.
        FileCase{"clip_distance.vert.spv", kVs, Reason::kShaderFeatureNotEnabled},
        FileCase{"double_local.vert.spv", kVs, Reason::kShaderFeatureNotEnabled},
        FileCase{"sample_id.frag.spv", kFs, Reason::kShaderFeatureNotEnabled},
        FileCase{"primitive_id.frag.spv", kFs, Reason::kShaderFeatureNotEnabled}),
    [](const testing::TestParamInfo<FileCase>& param) {
      // No file is listed twice in this table, so the file name alone is unique and no stage
      // suffix is needed. A second row for the same file would clash and need one.
      std::string name = param.param.file;
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name;
    });

// The same files against different devices: the limits and features are the device's, not fixed.
struct DeviceCase {
  // Used unchanged as the GoogleTest case name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* file;
  ShaderStage stage;
  // Edits a copy of TypicalDevice in place, so a row states just what differs from it. As a plain
  // function pointer it accepts only lambdas that capture nothing.
  void (*adjust)(ShaderDeviceLimits&);
  Reason expected;
};
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

// Several files here also stand in the StageInterfaceTest table with the opposite result, which
// shows that the device decides. The array of 20 vec4 passes there with 128 components and is
// refused here with 64, as 80 is more than 64. clip_distance.vert.spv is refused there and
// accepted here once its feature is on. The last row enables an unrelated feature and must still
// be refused, so the check has to look for the particular feature a module needs.
const DeviceCase kDeviceCases[] = {
    {"MinimumOutputComponents", "vec4_array20_output.vert.spv", kVs,
     [](ShaderDeviceLimits& d) { d.maxVertexOutputComponents = 64; },
     Reason::kShaderInterfacePastLimits},
    {"MinimumInputComponents", "vec4_array20_input.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.maxFragmentInputComponents = 64; },
     Reason::kShaderInterfacePastLimits},
    // Built-ins count beside the placed variables, each file at its exact total and one below:
    // 80 components and gl_PerVertex's 7 (gl_Position 4, gl_PointSize, one clip and one cull
    // distance); 80 and gl_FragCoord's 4 and gl_FrontFacing's 1; 80 with no built-in.
    {"OutputComponentsAtTheLimit", "vec4_array20_output.vert.spv", kVs,
     [](ShaderDeviceLimits& d) { d.maxVertexOutputComponents = 87; }, Reason::kNone},
    {"OutputComponentsOneShort", "vec4_array20_output.vert.spv", kVs,
     [](ShaderDeviceLimits& d) { d.maxVertexOutputComponents = 86; },
     Reason::kShaderInterfacePastLimits},
    {"BuiltInInputComponentsAtTheLimit", "vec4_array20_input_builtins.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.maxFragmentInputComponents = 85; }, Reason::kNone},
    {"BuiltInInputComponentsOneShort", "vec4_array20_input_builtins.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.maxFragmentInputComponents = 84; },
     Reason::kShaderInterfacePastLimits},
    {"InputComponentsAtTheLimit", "vec4_array20_input.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.maxFragmentInputComponents = 80; }, Reason::kNone},
    {"InputComponentsOneShort", "vec4_array20_input.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.maxFragmentInputComponents = 79; },
     Reason::kShaderInterfacePastLimits},
    {"FewVertexAttributes", "good.vert.spv", kVs,
     [](ShaderDeviceLimits& d) { d.maxVertexInputAttributes = 4; },
     Reason::kShaderInterfacePastLimits},
    {"NoColourAttachmentPastTheFirst", "good.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.maxFragmentOutputAttachments = 1; }, Reason::kNone},
    {"ClipDistanceEnabled", "clip_distance.vert.spv", kVs,
     [](ShaderDeviceLimits& d) { d.features.clipDistance = true; }, Reason::kNone},
    {"Float64Enabled", "double_local.vert.spv", kVs,
     [](ShaderDeviceLimits& d) { d.features.float64 = true; }, Reason::kNone},
    {"SampleRateShadingEnabled", "sample_id.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.features.sampleRateShading = true; }, Reason::kNone},
    {"OtherFeatureEnabled", "sample_id.frag.spv", kFs,
     [](ShaderDeviceLimits& d) { d.features.geometryShader = true; },
     Reason::kShaderFeatureNotEnabled},
};

class ShaderDeviceTest : public testing::TestWithParam<DeviceCase> {};

TEST_P(ShaderDeviceTest, AnswersForThatDevice) {
  const DeviceCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadShader(c.file);
  ShaderDeviceLimits device = TypicalDevice();
  // Must come before the check, which sees the device only as it stands at the time of the call.
  c.adjust(device);
  // No summary is wanted here, and the null pointer for it must be accepted: rows that expect
  // kNone would fail otherwise.
  const Status status = CheckShaderBinary(bytes.data(), bytes.size(), c.stage, device, nullptr);
  EXPECT_EQ(ReasonName(status.reason), std::string(ReasonName(c.expected))) << status.detail;
}

INSTANTIATE_TEST_SUITE_P(Limits, ShaderDeviceTest, testing::ValuesIn(kDeviceCases),
                         [](const testing::TestParamInfo<DeviceCase>& param) {
                           return std::string(param.param.name);
                         });

// A block member with its own location is placed there, not after the member before it: the
// locations each stage's summary holds (bit i of the mask for location i), and so what the
// overlap check and the pair check see.
struct PlacementCase {
  const char* file;
  ShaderStage stage;
  // Both masks are compared whole, so a location too many fails the test just as a missing one
  // does.
  std::uint32_t inputMask;
  std::uint32_t outputMask;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.file; }

class BlockPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(BlockPlacementTest, PutsEveryMemberAtItsLocation) {
  const PlacementCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadShader(c.file);
  ShaderInterfaceSummary summary;
  const Status status =
      CheckShaderBinary(bytes.data(), bytes.size(), c.stage, TypicalDevice(), &summary);
  // Fatal, so that the masks below are compared only for a module the check accepted.
  ASSERT_EQ(ReasonName(status.reason), std::string(ReasonName(Reason::kNone))) << status.detail;
  EXPECT_EQ(summary.inputs.LocationMask(), c.inputMask);
  EXPECT_EQ(summary.outputs.LocationMask(), c.outputMask);
}

// Read the masks from the right: 0b101101 has bits 0, 2, 3 and 5 set, which are the loose
// variables at 0 and 3 and the members at 2 and 5. It is the output mask of the first row and the
// input mask of the second, so both stages must place the block alike. In the third row, 0b10011
// stands for inputs at 0, 1 and 4.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockPlacementTest,
    testing::Values(
        // Members at 5 and 2 beside loose variables at 0 and 3: in declaration order from
        // location 0 the first member would overlap the loose one there.
        PlacementCase{"member_locations_output.vert.spv", kVs, 0b1u, 0b101101u},
        PlacementCase{"member_locations_input.frag.spv", kFs, 0b101101u, 0b1u},
        // Members without locations follow one another from the block's.
        PlacementCase{"block_output.vert.spv", kVs, 0b10011u, 0b11u},
        PlacementCase{"block_input.frag.spv", kFs, 0b11u, 0b1u}),
    [](const testing::TestParamInfo<PlacementCase>& param) {
      std::string name = param.param.file;
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name;
    });

// The StageInterfaceTest table covers the reason for this file; this test fixes the words that
// tell a user what to enable. It searches for a part of the text, so the message around it may
// change freely.
TEST(ShaderGuard, DetailNamesTheCapabilityAndTheFeatureItNeeds) {
  const std::vector<std::uint8_t> bytes = ReadShader("clip_distance.vert.spv");
  const Status status =
      CheckShaderBinary(bytes.data(), bytes.size(), kVs, TypicalDevice(), nullptr);
  ASSERT_EQ(status.reason, Reason::kShaderFeatureNotEnabled);
  const std::string& detail = status.detail;
  EXPECT_NE(detail.find("ClipDistance needs the device feature shaderClipDistance"),
            std::string::npos)
      << detail;
}

// The pair check of the first draw, on the summaries the guard hands over.
struct PairCase {
  const char* vertex;
  const char* fragment;
  // Whether StagesFit must accept the pair. It also decides which half of the test body runs.
  bool fits;
  bool everyOutputRead;    // when it fits: nothing the vertex shader writes is left unread
  // Looked for only when the pair doesn't fit, so every such row has to give it. Rows that fit
  // leave it out.
  const char* where = "";  // the first mismatch's location and component
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.vertex << " + " << c.fragment; }

class StagePairTest : public testing::TestWithParam<PairCase> {};

// Checks each stage alone, then compares the two summaries. A refusal of either module ends the
// test first, so a false from StagesFit is about the pair and not about a broken shader.
TEST_P(StagePairTest, FitsWhenEveryInputIsWrittenAlike) {
  const PairCase& c = GetParam();
  ShaderInterfaceSummary vertex;
  ShaderInterfaceSummary fragment;
  const std::vector<std::uint8_t> vs = ReadShader(c.vertex);
  const std::vector<std::uint8_t> fs = ReadShader(c.fragment);
  const Status vertexStatus =
      CheckShaderBinary(vs.data(), vs.size(), kVs, TypicalDevice(), &vertex);
  ASSERT_EQ(vertexStatus.reason, Reason::kNone) << vertexStatus.detail;
  const Status fragmentStatus =
      CheckShaderBinary(fs.data(), fs.size(), kFs, TypicalDevice(), &fragment);
  ASSERT_EQ(fragmentStatus.reason, Reason::kNone) << fragmentStatus.detail;
  // Receives the description of the first mismatch. Its size is passed along with it, so the two
  // must stay together if the buffer is changed.
  char mismatch[160] = "";
  EXPECT_EQ(StagesFit(vertex, fragment, mismatch, sizeof(mismatch)), c.fits) << mismatch;
  if (!c.fits) {
    EXPECT_NE(std::string(mismatch).find(c.where), std::string::npos) << mismatch;
  } else {
    // Asked only of pairs that fit. The value of everyOutputRead in the other rows is a
    // placeholder that no test reads.
    EXPECT_EQ(EveryOutputRead(vertex, fragment), c.everyOutputRead);
  }
}

// The rule runs one way: each input needs a matching output, but an output may go unread. Some
// vertex shaders therefore appear with both results. component_output.vert.spv fits
// first_half_input.frag.spv, leaving an output unread, but doesn't fit color_input.frag.spv, which
// reads one vec4 where two vec2 were written.
INSTANTIATE_TEST_SUITE_P(
    Pairs, StagePairTest,
    testing::Values(
        PairCase{"good.vert.spv", "good.frag.spv", true, true},
        PairCase{"demo.vert.spv", "demo.frag.spv", true, true},
        PairCase{"renumbered.vert.spv", "renumbered.frag.spv", true, true},
        PairCase{"renumbered.vert.spv", "demo.frag.spv", true, true},
        PairCase{"vec4_array20_output.vert.spv", "vec4_array20_input.frag.spv", true, true},
        PairCase{"block_output.vert.spv", "block_input.frag.spv", true, true},
        PairCase{"member_locations_output.vert.spv", "member_locations_input.frag.spv", true, true},
        // A block written, its members read as plain variables: other types.
        PairCase{"block_output.vert.spv", "split_block_input.frag.spv", false, false,
                 "location 0 component 0"},
        // Outputs left unread: valid, the pixel shader takes what it needs.
        PairCase{"demo.vert.spv", "normal_output.frag.spv", true, false},
        PairCase{"color_output.vert.spv", "vec3_output.frag.spv", true, false},
        PairCase{"block_output.vert.spv", "vec3_output.frag.spv", true, false},
        PairCase{"component_output.vert.spv", "first_half_input.frag.spv", true, false},
        PairCase{"color_output.vert.spv", "color_input.frag.spv", true, true},
        PairCase{"color_output.vert.spv", "flat_color_input.frag.spv", true, true},
        PairCase{"mat3_input.vert.spv", "normal_output.frag.spv", true, true},
        PairCase{"vec2_array_input.vert.spv", "normal_output.frag.spv", true, true},
        // Floats written, integers read.
        PairCase{"color_output.vert.spv", "ivec4_input.frag.spv", false, false,
                 "location 0 component 0"},
        // A vec4 written where a vec3 is read.
        PairCase{"demo.vert.spv", "color_input.frag.spv", false, false, "location 0 component 0"},
        // Two vec2 by component where one vec4 is read.
        PairCase{"component_output.vert.spv", "color_input.frag.spv", false, false,
                 "location 0 component 0"},
        // Nothing written at all.
        PairCase{"position_only.vert.spv", "color_input.frag.spv", false, false,
                 "location 0 component 0"}),
    [](const testing::TestParamInfo<PairCase>& param) {
      // Both file names are needed, since one vertex shader is paired with several fragment
      // shaders. The loop then drops everything but letters and digits, the joining underscore
      // included: good.vert.spv with good.frag.spv becomes goodvertspvgoodfragspv.
      std::string name = std::string(param.param.vertex) + "_" + param.param.fragment;
      std::string clean;
      for (char c : name) {
        // The cast matters because isalnum is undefined for negative values other than EOF, and a
        // plain char may be negative.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) clean += c;
      }
      return clean;
    });

// Byte-level damage to a good module; each edit names the guard step that must catch it.
struct DamageCase {
  const char* name;
  // Changes the bytes of a good module in place and may also shorten or empty them.
  void (*damage)(std::vector<std::uint8_t>&);
  Reason expected;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Overwrites one 32-bit word in the machine's own byte order; index 3 covers bytes 12 to 15.
// Nothing is resized or checked, so the vector must already hold at least index * 4 + 4 bytes. The
// memcpy avoids writing through a cast pointer into a byte buffer.
void SetWord(std::vector<std::uint8_t>& bytes, std::size_t index, std::uint32_t value) {
  std::memcpy(bytes.data() + index * 4, &value, 4);
}

// Each row must get past the earlier steps to prove its own. Three bytes are refused for their
// size before the magic number counts, and a bad magic number is reported before the body is
// validated. truncated_half rounds to whole words for this reason: 1004 bytes become 1004 / 8 * 4
// = 500, still a multiple of 4, so the cut reaches the validator and isn't caught as a bad size.
const DamageCase kDamageCases[] = {
    {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }, Reason::kShaderEmpty},
    {"three_bytes", [](std::vector<std::uint8_t>& b) { b.resize(3); }, Reason::kShaderSizeNotWords},
    {"one_byte_short", [](std::vector<std::uint8_t>& b) { b.pop_back(); },
     Reason::kShaderSizeNotWords},
    {"bad_magic", [](std::vector<std::uint8_t>& b) { SetWord(b, 0, 0x12345678u); },
     Reason::kShaderBadMagic},
    // A big-endian module is valid SPIR-V elsewhere but not what the driver takes here.
    {"swapped_magic", [](std::vector<std::uint8_t>& b) { SetWord(b, 0, 0x03022307u); },
     Reason::kShaderBadMagic},
    {"header_only", [](std::vector<std::uint8_t>& b) { b.resize(20); }, Reason::kShaderInvalid},
    {"truncated_half", [](std::vector<std::uint8_t>& b) { b.resize(b.size() / 8 * 4); },
     Reason::kShaderInvalid},
    {"last_word_missing", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 4); },
     Reason::kShaderInvalid},
    // The first instruction's word count and opcode.
    {"first_instruction_flipped",
     [](std::vector<std::uint8_t>& b) {
       // Byte 20 follows the five header words. In a little-endian module it is the low byte of
       // the opcode, and byte 23 is the high byte of the word count, where flipping 0x40 changes
       // the count by 16384 words.
       b[20] ^= 0xFF;
       b[23] ^= 0x40;
     },
     Reason::kShaderInvalid},
    {"bound_zero", [](std::vector<std::uint8_t>& b) { SetWord(b, 3, 0); }, Reason::kShaderInvalid},
    {"random_body",
     [](std::vector<std::uint8_t>& b) {
       // The seed is fixed and the C++ standard defines mt19937's output exactly, so the same
       // bytes come out on every run and platform.
       std::mt19937 random(1234);
       // Starts after the 20-byte header, so the magic number survives and the refusal has to come
       // from validating the body.
       for (std::size_t i = 20; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(random());
     },
     Reason::kShaderInvalid},
    {"random_everything",
     [](std::vector<std::uint8_t>& b) {
       std::mt19937 random(99);
       // Covers the header too, so unlike random_body this is stopped at the magic number.
       for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>(random());
     },
     Reason::kShaderBadMagic},
};

class ShaderDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(ShaderDamageTest, IsRefusedAtTheRightStep) {
  std::vector<std::uint8_t> bytes = ReadShader("good.vert.spv");
  // Shows that the untouched module passes, so the refusal below can only come from the edit.
  ASSERT_EQ(Check(bytes, kVs), Reason::kNone);
  GetParam().damage(bytes);
  std::string detail;
  EXPECT_EQ(ReasonName(Check(bytes, kVs, &detail)), std::string(ReasonName(GetParam().expected)))
      << detail;
}

INSTANTIATE_TEST_SUITE_P(Bytes, ShaderDamageTest, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& param) {
                           return std::string(param.param.name);
                         });

// Puts the module one byte into a larger buffer. The vector's storage is aligned for ordinary
// types, so data() + 1 is never on a 4-byte boundary, and the check must still give the same
// answer as for aligned bytes.
TEST(ShaderGuard, ReadsUnalignedBytes) {
  const std::vector<std::uint8_t> bytes = ReadShader("good.frag.spv");
  std::vector<std::uint8_t> shifted(bytes.size() + 1);
  std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
  EXPECT_EQ(CheckShaderBinary(shifted.data() + 1, bytes.size(), kFs).reason, Reason::kNone);
}

TEST(ShaderGuard, NullBytesAreEmpty) {
  // The size of 16 is neither zero nor a broken word count, so only the null pointer itself can
  // lead to kShaderEmpty. The check has to look at the pointer before it reads the first word.
  EXPECT_EQ(CheckShaderBinary(nullptr, 16, kVs).reason, Reason::kShaderEmpty);
}

// The ShaderFileTest table already expects this reason for the same file. Here the detail must
// also say which input is at fault, the one at location 7.
TEST(ShaderGuard, DetailNamesTheOffendingLocation) {
  std::string detail;
  ASSERT_EQ(Check(ReadShader("extra_input.vert.spv"), kVs, &detail), Reason::kShaderInputMismatch);
  EXPECT_NE(detail.find("location 7"), std::string::npos) << detail;
}

}  // namespace
}  // namespace game::detail
