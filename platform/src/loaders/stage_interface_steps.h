// The steps of ReadStageInterface (shader_stage_interface.cpp), each in the file named beside it.
// Every one returns the first fault it finds, with a short explanation in the detail.
#pragma once

#include <cstdint>

#include "shader_stage_interface.h"
#include "spirv_module.h"
#include "status.h"

namespace game::detail {

// stage_capabilities.cpp: every declared capability and extension is one the device allows.
Status CheckCapabilities(const SpirvModule& module, const ShaderFeatures& features);

// stage_variables.cpp: every user variable of one storage class (Input or Output) of the entry
// point placed into the slots, location by location; built-in variables are not placed but their
// components are added to builtInComponents. direction ("input", "output") starts each detail;
// allowStructs: only the stages between vertex and pixel take structures and blocks.
Status PlaceStageVariables(const SpirvModule& module, std::uint32_t storage, const char* direction,
                           bool allowStructs, StageInterface& slots,
                           std::uint32_t& builtInComponents);

// stage_limits.cpp: the placed interface against the library's layout and the device's limits.
Status CheckComponentLimit(const StageInterface& slots, std::uint32_t builtIns, std::uint32_t limit,
                           const char* what, const char* limitName);
Status CheckVertexInputs(const StageInterface& inputs, const ShaderDeviceLimits& device);
Status CheckFragmentOutputs(const StageInterface& outputs, const ShaderDeviceLimits& device);

}  // namespace game::detail
