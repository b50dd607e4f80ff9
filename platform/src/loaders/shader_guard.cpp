// The guard's order: the bytes (size, magic), the SPIR-V validator for Vulkan 1.3, then the
// module's one reading (spirv_module.h) for the entry point, the stage interface
// (shader_stage_interface.h) and the resources (shader_resources.h).
#include "shader_guard.h"

#include <spirv-tools/libspirv.h>
#include <spirv/unified1/spirv.h>

#include <cstring>
#include <string>
#include <vector>

#include "shader_resources.h"
#include "spirv_module.h"

namespace game::detail {
namespace {

// Compared as a word in the host's byte order, so a module stored in the opposite order is
// refused.
constexpr std::uint32_t kSpirvMagic = 0x07230203u;

Status ValidateWords(const std::vector<std::uint32_t>& words) {
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_3);
  if (context == nullptr) return Failure(Reason::kOutOfMemory, "validator context");
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidateBinary(context, words.data(), words.size(), &diagnostic);
  std::string message;
  // The diagnostic owns its text, so the message is copied out before the diagnostic is destroyed.
  if (diagnostic != nullptr && diagnostic->error != nullptr) message = diagnostic->error;
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  if (result != SPV_SUCCESS) {
    return Failure(Reason::kShaderInvalid, message.empty() ? "validation failed" : message);
  }
  return Success();
}

// Exactly one entry point, "main", of the asked stage.
Status CheckEntryPoint(const SpirvModule& module, ShaderStage stage) {
  const std::uint32_t wanted =
      stage == ShaderStage::kVertex ? SpvExecutionModelVertex : SpvExecutionModelFragment;
  // SPIR-V lets entry points of different stages share a name, so the loop goes on after the first
  // "main", and two flags tell a missing "main" from one of the wrong stage.
  bool mainFound = false;
  bool mainOfStage = false;
  for (const EntryPoint& entry : module.entryPoints) {
    if (entry.name != "main") continue;
    mainFound = true;
    if (entry.executionModel == wanted) mainOfStage = true;
  }
  if (!mainFound) return Failure(Reason::kShaderNoEntryPoint);
  if (!mainOfStage) {
    return Failure(Reason::kShaderWrongStage,
                   std::string("\"main\" is not a ") +
                       (stage == ShaderStage::kVertex ? "vertex" : "fragment") + " entry point");
  }
  // A module with both a vertex and a fragment "main" passes the two tests above and is refused
  // here.
  if (module.entryPoints.size() != 1) {
    return Failure(Reason::kShaderWrongStage, "more than one entry point");
  }
  return Success();
}

}  // namespace

Status CheckShaderBinary(const std::uint8_t* bytes, std::size_t size, ShaderStage stage) {
  return CheckShaderBinary(bytes, size, stage, ShaderDeviceLimits{}, nullptr);
}

Status CheckShaderBinary(const std::uint8_t* bytes, std::size_t size, ShaderStage stage,
                         const ShaderDeviceLimits& device, ShaderInterfaceSummary* summary) {
  // Also keeps words[0] below within bounds: a size that is neither 0 nor a broken multiple of 4
  // gives at least one word.
  if (bytes == nullptr || size == 0) return Failure(Reason::kShaderEmpty);
  if (size % 4 != 0) {
    return Failure(Reason::kShaderSizeNotWords, std::to_string(size) + " bytes");
  }
  // The bytes need not be word-aligned, so they are copied before being read as words.
  std::vector<std::uint32_t> words(size / 4);
  std::memcpy(words.data(), bytes, size);
  if (words[0] != kSpirvMagic) return Failure(Reason::kShaderBadMagic);
  // Must come before ReadSpirvModule, so that the reader and the checks after it work on a module
  // the validator has accepted.
  GAME_RETURN_IF_FAILED(ValidateWords(words));
  SpirvModule module;
  ReadSpirvModule(words.data(), words.size(), module);
  GAME_RETURN_IF_FAILED(CheckEntryPoint(module, stage));
  // ReadStageInterface needs somewhere to write, so local takes the result when the caller wants
  // none. The resource check still follows, so a filled *summary does not by itself mean success.
  ShaderInterfaceSummary local;
  GAME_RETURN_IF_FAILED(
      ReadStageInterface(module, stage, device, summary != nullptr ? *summary : local));
  return CheckShaderResources(module);
}

}  // namespace game::detail
