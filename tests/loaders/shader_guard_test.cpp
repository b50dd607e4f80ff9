#include "shader_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace game::detail {
namespace {

std::vector<std::uint8_t> ReadShader(const std::string& name) {
  const std::string path = std::string(GAME_TEST_SHADER_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Reason Check(const std::vector<std::uint8_t>& bytes, ShaderStage stage,
             std::string* detail = nullptr) {
  return CheckShaderBinary(bytes.data(), bytes.size(), stage, detail);
}

struct FileCase {
  const char* file;
  ShaderStage stage;
  Reason expected;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

class ShaderFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(ShaderFileTest, GivesTheExpectedReason) {
  const FileCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadShader(c.file);
  ASSERT_FALSE(bytes.empty());
  std::string detail;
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
                    FileCase{"sampler_binding4.frag.spv", kFs, Reason::kShaderBindingMismatch},
                    FileCase{"cube_sampler.frag.spv", kFs, Reason::kShaderBindingMismatch}),
    [](const testing::TestParamInfo<FileCase>& param) {
      std::string name = param.param.file;
      for (char& c : name) {
        if (c == '.') c = '_';
      }
      return name + (param.param.stage == kVs ? "_as_vertex" : "_as_fragment");
    });

// Byte-level damage to a good module; each edit names the guard step that must catch it.
struct DamageCase {
  const char* name;
  void (*damage)(std::vector<std::uint8_t>&);
  Reason expected;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void SetWord(std::vector<std::uint8_t>& bytes, std::size_t index, std::uint32_t value) {
  std::memcpy(bytes.data() + index * 4, &value, 4);
}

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
       b[20] ^= 0xFF;
       b[23] ^= 0x40;
     },
     Reason::kShaderInvalid},
    {"bound_zero", [](std::vector<std::uint8_t>& b) { SetWord(b, 3, 0); }, Reason::kShaderInvalid},
    {"random_body",
     [](std::vector<std::uint8_t>& b) {
       std::mt19937 random(1234);
       for (std::size_t i = 20; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(random());
     },
     Reason::kShaderInvalid},
    {"random_everything",
     [](std::vector<std::uint8_t>& b) {
       std::mt19937 random(99);
       for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>(random());
     },
     Reason::kShaderBadMagic},
};

class ShaderDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(ShaderDamageTest, IsRefusedAtTheRightStep) {
  std::vector<std::uint8_t> bytes = ReadShader("good.vert.spv");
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

TEST(ShaderGuard, ReadsUnalignedBytes) {
  const std::vector<std::uint8_t> bytes = ReadShader("good.frag.spv");
  std::vector<std::uint8_t> shifted(bytes.size() + 1);
  std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
  EXPECT_EQ(CheckShaderBinary(shifted.data() + 1, bytes.size(), kFs, nullptr), Reason::kNone);
}

TEST(ShaderGuard, NullBytesAreEmpty) {
  EXPECT_EQ(CheckShaderBinary(nullptr, 16, kVs, nullptr), Reason::kShaderEmpty);
}

TEST(ShaderGuard, DetailNamesTheOffendingLocation) {
  std::string detail;
  ASSERT_EQ(Check(ReadShader("extra_input.vert.spv"), kVs, &detail), Reason::kShaderInputMismatch);
  EXPECT_NE(detail.find("location 7"), std::string::npos) << detail;
}

}  // namespace
}  // namespace game::detail
