// A stage's interface in three steps over the module's one reading (spirv_module.h): the
// capabilities against the device (stage_capabilities.cpp), the variables placed location by
// location (stage_variables.cpp), then the placed interface against the library's layout and the
// device's limits (stage_limits.cpp). The validator has already checked the instructions'
// lengths, ids and types, so what is left is what Vulkan and the driver demand beyond valid
// SPIR-V.
#include "shader_stage_interface.h"

#include <spirv/unified1/spirv.h>

#include "stage_interface_steps.h"

namespace game::detail {

std::uint32_t StageInterface::LocationMask() const {
  // Bit n stands for location n, so inputs at locations 0 and 2 give 1 + 4 = 5. The shift requires
  // kMaxInterfaceLocations to be no more than 32.
  std::uint32_t mask = 0;
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (const InterfaceSlot& slot : slots[location]) {
      if (slot.type != ComponentType::kNone) mask |= 1u << location;
    }
  }
  return mask;
}

Status ReadStageInterface(const SpirvModule& module, ShaderStage stage,
                          const ShaderDeviceLimits& device, ShaderInterfaceSummary& summary) {
  summary = ShaderInterfaceSummary{};
  GAME_RETURN_IF_FAILED(CheckCapabilities(module, device.features));

  std::uint32_t builtInInputs = 0;
  std::uint32_t builtInOutputs = 0;
  const bool vertex = stage == ShaderStage::kVertex;
  GAME_RETURN_IF_FAILED(PlaceStageVariables(module, SpvStorageClassInput, "input", !vertex,
                                            summary.inputs, builtInInputs));
  GAME_RETURN_IF_FAILED(PlaceStageVariables(module, SpvStorageClassOutput, "output", vertex,
                                            summary.outputs, builtInOutputs));
  if (vertex) {
    summary.writesPointSize = module.WritesBuiltInOutput(SpvBuiltInPointSize);
    GAME_RETURN_IF_FAILED(CheckVertexInputs(summary.inputs, device));
    return CheckComponentLimit(summary.outputs, builtInOutputs, device.maxVertexOutputComponents,
                               "outputs", "maxVertexOutputComponents");
  }
  GAME_RETURN_IF_FAILED(CheckComponentLimit(summary.inputs, builtInInputs,
                                            device.maxFragmentInputComponents, "inputs",
                                            "maxFragmentInputComponents"));
  return CheckFragmentOutputs(summary.outputs, device);
}

Status ReadStageInterface(const std::uint32_t* words, std::size_t wordCount, ShaderStage stage,
                          const ShaderDeviceLimits& device, ShaderInterfaceSummary& summary) {
  SpirvModule module;
  ReadSpirvModule(words, wordCount, module);
  return ReadStageInterface(module, stage, device, summary);
}

}  // namespace game::detail
