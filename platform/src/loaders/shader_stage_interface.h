// A shader stage's whole input and output interface, read from validated SPIR-V: every location
// and component each variable covers (arrays, matrices and block members counted), checked
// against the device's limits, and the capabilities the module declares against the features the
// device was created with. The summary is fixed-size so that the pair check at the first draw
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status.h"

namespace game::detail {

struct SpirvModule;

enum class ShaderStage { kVertex, kFragment };

// The device features that make shader capabilities legal; all false unless the device was
// created with them.
struct ShaderFeatures {
  bool clipDistance = false;
  bool cullDistance = false;
  bool float64 = false;
  bool int64 = false;
  bool int16 = false;
  bool sampleRateShading = false;
  bool geometryShader = false;
  bool tessellationShader = false;
  bool imageCubeArray = false;
  bool imageGatherExtended = false;
  bool resourceMinLod = false;
  bool resourceResidency = false;
  bool storageImageMultisample = false;
  bool storageImageReadWithoutFormat = false;
  bool storageImageWriteWithoutFormat = false;
  bool multiViewport = false;
};

// What the guard checks a stage against. The defaults are the minimums every Vulkan device
// offers, with no optional feature.
struct ShaderDeviceLimits {
  std::uint32_t maxVertexInputAttributes = 16;
  std::uint32_t maxVertexOutputComponents = 64;
  std::uint32_t maxFragmentInputComponents = 64;
  std::uint32_t maxFragmentOutputAttachments = 4;
  ShaderFeatures features;
};

// Locations past this are refused whatever the device offers (128 components, 32 vec4s).
inline constexpr std::uint32_t kMaxInterfaceLocations = 32;

enum class ComponentType : std::uint8_t { kNone, kFloat32, kInt32, kUint32 };

// One component of one location, as the variable covering it declares it.
struct InterfaceSlot {
  ComponentType type = ComponentType::kNone;
  std::uint8_t vectorSize = 0;      // components of the scalar or vector the slot belongs to
  std::uint8_t firstComponent = 0;  // that vector's first component
  // The whole variable the slot belongs to: where it starts and its type's shape (names left
  // out), since two stages must declare matching variables, not only matching components.
  std::uint8_t variableLocation = 0;
  std::uint8_t variableComponent = 0;
  std::uint64_t variableType = 0;
};

struct StageInterface {
  InterfaceSlot slots[kMaxInterfaceLocations][4];
  std::uint32_t LocationMask() const;  // bit i set when any component of location i is used
};

struct ShaderInterfaceSummary {
  StageInterface inputs;
  StageInterface outputs;
  bool writesPointSize = false;  // a vertex stage that writes gl_PointSize (a point list needs it)
};

// Reads and checks the interface of a module that has passed the SPIR-V validator and whose one
// entry point is "main" of this stage: success and the summary filled in, or the first fault
// with a short explanation in its detail.
Status ReadStageInterface(const SpirvModule& module, ShaderStage stage,
                          const ShaderDeviceLimits& device, ShaderInterfaceSummary& summary);
// The same from the module's words (the library's own shaders, which need no guard).
Status ReadStageInterface(const std::uint32_t* words, std::size_t wordCount, ShaderStage stage,
                          const ShaderDeviceLimits& device, ShaderInterfaceSummary& summary);

// Whether the two stages fit together: each pixel input written by a vertex output that starts at
// the same location and component with the same type (a block against the same block). A vertex
// output the pixel shader does not read is valid (Vulkan drops it; the validation layer reports
// it as a performance warning). On a mismatch, writes the first one into detail (a buffer of
// detailSize bytes) and returns false. Allocates nothing: it runs at the first draw of a pair.
bool StagesFit(const ShaderInterfaceSummary& vertex, const ShaderInterfaceSummary& fragment,
               char* detail, std::size_t detailSize);

// Whether the pixel shader reads every component the vertex shader writes (a pair that fits and
// leaves nothing unread).
bool EveryOutputRead(const ShaderInterfaceSummary& vertex, const ShaderInterfaceSummary& fragment);

}  // namespace game::detail
