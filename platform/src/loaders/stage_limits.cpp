// The placed interface against what the library feeds and takes (the vertex layout, the one
// colour target) and against the device's limits. Larger interfaces crash some drivers outright,
// so nothing past the limits passes.
#include <string>

#include "shader_interface.h"
#include "stage_interface_steps.h"

namespace game::detail {
namespace {

// The highest component any slot uses, plus one (location * 4 + component).
std::uint32_t ComponentExtent(const StageInterface& slots) {
  std::uint32_t extent = 0;
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      if (slots.slots[location][c].type != ComponentType::kNone) extent = location * 4 + c + 1;
    }
  }
  return extent;
}

// The vertex layout's entry at this location, or null when the layout has none.
const VertexInput* LayoutInputAt(std::uint32_t location) {
  for (const VertexInput& input : kVertexInputs) {
    if (input.location == location) return &input;
  }
  return nullptr;
}

}  // namespace

Status CheckComponentLimit(const StageInterface& slots, std::uint32_t builtIns, std::uint32_t limit,
                           const char* what, const char* limitName) {
  const std::uint32_t used = ComponentExtent(slots) + builtIns;
  if (used <= limit) return Success();
  return Failure(Reason::kShaderInterfacePastLimits,
                 std::string(what) + " take " + std::to_string(used) + " components (" +
                     std::to_string(builtIns) + " built-in), past the device's " + limitName +
                     " of " + std::to_string(limit));
}

// Vertex inputs: at the layout's locations, float (the attribute formats are 32-bit float),
// from the first component. A vector wider than the layout's float count at its location is
// valid: Vulkan fills the components the attribute lacks with (0, 0, 1) (a vec4 position reads
// w = 1), and the validation layer is silent about it.
Status CheckVertexInputs(const StageInterface& inputs, const ShaderDeviceLimits& device) {
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const InterfaceSlot& slot = inputs.slots[location][c];
      if (slot.type == ComponentType::kNone) continue;
      const std::string where = "input at location " + std::to_string(location);
      if (location >= device.maxVertexInputAttributes) {
        return Failure(Reason::kShaderInterfacePastLimits,
                       where + ", past the device's maxVertexInputAttributes of " +
                           std::to_string(device.maxVertexInputAttributes));
      }
      if (LayoutInputAt(location) == nullptr) {
        return Failure(Reason::kShaderInputMismatch, where);
      }
      if (slot.firstComponent != 0) {
        return Failure(Reason::kShaderInputMismatch, where + " uses a component offset");
      }
      if (slot.type != ComponentType::kFloat32) {
        return Failure(Reason::kShaderInputMismatch, where + " is not a float vector");
      }
    }
  }
  return Success();
}

// Fragment outputs: the one colour attachment at location 0, float, from the first component.
Status CheckFragmentOutputs(const StageInterface& outputs, const ShaderDeviceLimits& device) {
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const InterfaceSlot& slot = outputs.slots[location][c];
      if (slot.type == ComponentType::kNone) continue;
      const std::string where = "output at location " + std::to_string(location);
      if (location >= device.maxFragmentOutputAttachments) {
        return Failure(Reason::kShaderInterfacePastLimits,
                       where + ", past the device's maxFragmentOutputAttachments of " +
                           std::to_string(device.maxFragmentOutputAttachments));
      }
      if (location != kFragmentOutputLocation || slot.firstComponent != 0) {
        return Failure(Reason::kShaderOutputMismatch, where);
      }
      if (slot.type != ComponentType::kFloat32) {
        return Failure(Reason::kShaderOutputMismatch, where + " is not a float vector");
      }
    }
  }
  return Success();
}

}  // namespace game::detail
