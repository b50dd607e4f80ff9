#include "shader_objects.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vulkan_check.h"

namespace game::detail {
namespace {

// Reads the file into words (so the module's code pointer is aligned). kNone on success.
Reason ReadShaderFile(const char* fileName, std::vector<std::uint32_t>& words, std::size_t& size) {
  struct stat info {};
  if (::stat(fileName, &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? Reason::kFileNotFound : Reason::kFileUnreadable;
  }
  if (!S_ISREG(info.st_mode)) return Reason::kNotRegularFile;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxShaderFileBytes) return Reason::kFileTooLarge;
  std::FILE* file = std::fopen(fileName, "rb");
  if (file == nullptr) return Reason::kFileUnreadable;
  // Read one byte past the expected size to notice a file that grew after stat.
  const auto expected = static_cast<std::size_t>(info.st_size);
  words.assign(expected / 4 + 2, 0u);
  size = std::fread(words.data(), 1, expected + 1, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Reason::kFileUnreadable;
  if (size > expected) return Reason::kFileUnreadable;
  return Reason::kNone;
}

constexpr std::uint32_t kSpirvHeaderWords = 5;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kOpVariable = 59;
constexpr std::uint32_t kDecorationLocation = 30;
constexpr std::uint32_t kStorageClassInput = 1;
constexpr std::uint32_t kStorageClassOutput = 3;
constexpr std::uint32_t kMaxTrackedIds = 4096;

}  // namespace

void ReadInterfaceLocations(const std::uint32_t* words, std::size_t wordCount,
                            ShaderObject& shader) {
  // Two passes over the instructions: the Location of every id, then the Input variables.
  std::vector<std::int32_t> locationOf;
  shader.inputs = 0;
  shader.outputs = 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::size_t at = kSpirvHeaderWords;
    while (at < wordCount) {
      const std::uint32_t length = words[at] >> 16;
      const std::uint32_t opcode = words[at] & 0xFFFFu;
      if (length == 0 || at + length > wordCount) break;
      if (pass == 0 && opcode == kOpDecorate && length >= 4 &&
          words[at + 2] == kDecorationLocation && words[at + 1] < kMaxTrackedIds) {
        if (locationOf.size() <= words[at + 1]) locationOf.resize(words[at + 1] + 1, -1);
        locationOf[words[at + 1]] = static_cast<std::int32_t>(words[at + 3]);
      }
      if (pass == 1 && opcode == kOpVariable && length >= 4) {
        const std::uint32_t id = words[at + 2];
        const std::uint32_t storage = words[at + 3];
        if (id < locationOf.size() && locationOf[id] >= 0 && locationOf[id] < 32) {
          const std::uint32_t bit = 1u << static_cast<std::uint32_t>(locationOf[id]);
          if (storage == kStorageClassInput) shader.inputs |= bit;
          if (storage == kStorageClassOutput) shader.outputs |= bit;
        }
      }
      at += length;
    }
  }
}

bool CreateShaderModule(VkDevice device, const std::uint32_t* words, std::size_t byteCount,
                        VkShaderModule& out) {
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = byteCount;
  info.pCode = words;
  out = VK_NULL_HANDLE;
  return GAME_VK_CHECK(vkCreateShaderModule(device, &info, nullptr, &out));
}

Status LoadShaderFile(VkDevice device, const char* fileName, ShaderStage stage, ShaderObject& out) {
  out = ShaderObject{};
  out.stage = stage;
  std::vector<std::uint32_t> words;
  std::size_t size = 0;
  Reason reason = ReadShaderFile(fileName, words, size);
  if (reason != Reason::kNone) return Failure(reason);
  std::string detail;
  reason =
      CheckShaderBinary(reinterpret_cast<const std::uint8_t*>(words.data()), size, stage, &detail);
  if (reason != Reason::kNone) return Failure(reason, std::move(detail));
  if (!CreateShaderModule(device, words.data(), size, out.module)) {
    return Failure(Reason::kVulkanFailed, "vkCreateShaderModule");
  }
  ReadInterfaceLocations(words.data(), size / 4, out);
  return Success();
}

}  // namespace game::detail
