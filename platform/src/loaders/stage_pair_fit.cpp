// The pair check of a first draw: whether every input of the pixel stage meets the vertex
// stage's output variable for variable. It runs on the frame path, so it reads the two fixed-size
// summaries and allocates nothing; the first mismatch goes into the caller's buffer.
#include <cstdio>

#include "shader_stage_interface.h"

namespace game::detail {
namespace {

const char* TypeName(ComponentType type) {
  switch (type) {
    case ComponentType::kFloat32:
      return "float";
    case ComponentType::kInt32:
      return "int";
    case ComponentType::kUint32:
      return "uint";
    case ComponentType::kNone:
      break;
  }
  return "nothing";
}

}  // namespace

bool StagesFit(const ShaderInterfaceSummary& vertex, const ShaderInterfaceSummary& fragment,
               char* detail, std::size_t detailSize) {
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const InterfaceSlot& read = fragment.inputs.slots[location][c];
      const InterfaceSlot& written = vertex.outputs.slots[location][c];
      // An output nobody reads is valid; the validation layer notes it as a performance warning.
      if (read.type == ComponentType::kNone) continue;
      if (written.type == ComponentType::kNone) {
        std::snprintf(detail, detailSize,
                      "the pixel shader reads location %u component %u, which the vertex shader "
                      "does not write",
                      location, c);
        return false;
      }
      if (written.type != read.type || written.vectorSize != read.vectorSize ||
          written.firstComponent != read.firstComponent) {
        std::snprintf(detail, detailSize,
                      "location %u component %u: the vertex shader writes a %s%u from component "
                      "%u, the pixel shader reads a %s%u from component %u",
                      location, c, TypeName(written.type), written.vectorSize,
                      written.firstComponent, TypeName(read.type), read.vectorSize,
                      read.firstComponent);
        return false;
      }
      if (written.variableLocation != read.variableLocation ||
          written.variableComponent != read.variableComponent ||
          written.variableType != read.variableType) {
        std::snprintf(detail, detailSize,
                      "location %u component %u: the vertex output and the pixel input are "
                      "declared as different variables (one from location %u component %u, the "
                      "other from location %u component %u, or of other types)",
                      location, c, written.variableLocation, written.variableComponent,
                      read.variableLocation, read.variableComponent);
        return false;
      }
    }
  }
  return true;
}

bool EveryOutputRead(const ShaderInterfaceSummary& vertex, const ShaderInterfaceSummary& fragment) {
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      if (vertex.outputs.slots[location][c].type != ComponentType::kNone &&
          fragment.inputs.slots[location][c].type == ComponentType::kNone) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace game::detail
