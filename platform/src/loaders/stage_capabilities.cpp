// Capabilities and extensions against the device: the library enables no optional shader
// feature unless the device was created with it, so a capability that needs one is refused.
#include <spirv/unified1/spirv.h>

#include <string>

#include "stage_interface_steps.h"

namespace game::detail {
namespace {

// What Vulkan 1.3 allows with no device feature, for the stages the library uses.
constexpr SpvCapability kAlwaysAllowed[] = {
    SpvCapabilityMatrix,          SpvCapabilityShader,
    SpvCapabilitySampled1D,       SpvCapabilityImage1D,
    SpvCapabilitySampledBuffer,   SpvCapabilityImageBuffer,
    SpvCapabilityImageQuery,      SpvCapabilityDerivativeControl,
    SpvCapabilityInputAttachment, SpvCapabilityStorageImageExtendedFormats,
};

// Ties a capability to the ShaderFeatures flag that makes it legal. The member pointer lets one
// loop test any flag, and the two names serve only the failure text.
struct FeatureCapability {
  SpvCapability capability;
  bool ShaderFeatures::*feature;
  const char* featureName;
  const char* capabilityName;
};

// Each capability has one row, but a feature may appear in several: imageCubeArray unlocks both
// ImageCubeArray and SampledCubeArray. A new optional capability needs a row here and a flag in
// ShaderFeatures; without the row it is refused whatever the device offers.
constexpr FeatureCapability kFeatureCapabilities[] = {
    {SpvCapabilityClipDistance, &ShaderFeatures::clipDistance, "shaderClipDistance",
     "ClipDistance"},
    {SpvCapabilityCullDistance, &ShaderFeatures::cullDistance, "shaderCullDistance",
     "CullDistance"},
    {SpvCapabilityFloat64, &ShaderFeatures::float64, "shaderFloat64", "Float64"},
    {SpvCapabilityInt64, &ShaderFeatures::int64, "shaderInt64", "Int64"},
    {SpvCapabilityInt16, &ShaderFeatures::int16, "shaderInt16", "Int16"},
    {SpvCapabilitySampleRateShading, &ShaderFeatures::sampleRateShading, "sampleRateShading",
     "SampleRateShading"},
    {SpvCapabilityGeometry, &ShaderFeatures::geometryShader, "geometryShader", "Geometry"},
    {SpvCapabilityTessellation, &ShaderFeatures::tessellationShader, "tessellationShader",
     "Tessellation"},
    {SpvCapabilityImageCubeArray, &ShaderFeatures::imageCubeArray, "imageCubeArray",
     "ImageCubeArray"},
    {SpvCapabilitySampledCubeArray, &ShaderFeatures::imageCubeArray, "imageCubeArray",
     "SampledCubeArray"},
    {SpvCapabilityImageGatherExtended, &ShaderFeatures::imageGatherExtended,
     "shaderImageGatherExtended", "ImageGatherExtended"},
    {SpvCapabilityMinLod, &ShaderFeatures::resourceMinLod, "shaderResourceMinLod", "MinLod"},
    {SpvCapabilitySparseResidency, &ShaderFeatures::resourceResidency, "shaderResourceResidency",
     "SparseResidency"},
    {SpvCapabilityStorageImageMultisample, &ShaderFeatures::storageImageMultisample,
     "shaderStorageImageMultisample", "StorageImageMultisample"},
    {SpvCapabilityStorageImageReadWithoutFormat, &ShaderFeatures::storageImageReadWithoutFormat,
     "shaderStorageImageReadWithoutFormat", "StorageImageReadWithoutFormat"},
    {SpvCapabilityStorageImageWriteWithoutFormat, &ShaderFeatures::storageImageWriteWithoutFormat,
     "shaderStorageImageWriteWithoutFormat", "StorageImageWriteWithoutFormat"},
    {SpvCapabilityMultiViewport, &ShaderFeatures::multiViewport, "multiViewport", "MultiViewport"},
};

// Extensions that are part of Vulkan 1.3 and need no device feature of their own.
constexpr const char* kAllowedExtensions[] = {
    "SPV_KHR_storage_buffer_storage_class",
    "SPV_KHR_terminate_invocation",
    "SPV_KHR_non_semantic_info",
};

}  // namespace

// Refuses by default: a capability passes only if it is in kAlwaysAllowed or its row's feature is
// on, and an extension only if it is listed. Capabilities are checked first and the first refusal
// returns at once, so a module with several faults reports one. A module that declares neither
// passes.
Status CheckCapabilities(const SpirvModule& module, const ShaderFeatures& features) {
  for (const std::uint32_t capability : module.capabilities) {
    bool allowed = false;
    for (const SpvCapability always : kAlwaysAllowed) allowed = allowed || capability == always;
    if (allowed) continue;
    const FeatureCapability* needed = nullptr;
    for (const FeatureCapability& entry : kFeatureCapabilities) {
      if (entry.capability != capability) continue;
      if (features.*entry.feature) allowed = true;
      // Set whether or not the feature is on, so that after the loop a null needed means the
      // capability is in neither table, and a non-null one that its feature is off.
      needed = &entry;
    }
    if (allowed) continue;
    // The two cases read differently. Float64 without its feature gives "capability Float64 needs
    // the device feature shaderFloat64". A capability with no row has no name here, so its number
    // is printed, as in "capability 4427 is not available on the library's device".
    std::string text = "capability " + (needed != nullptr ? std::string(needed->capabilityName)
                                                          : std::to_string(capability));
    text += needed != nullptr ? std::string(" needs the device feature ") + needed->featureName
                              : " is not available on the library's device";
    return Failure(Reason::kShaderFeatureNotEnabled, text);
  }
  for (const std::string& extension : module.extensions) {
    bool allowed = false;
    // extension is a std::string, so this compares the text and not the addresses. The match is
    // exact, including case.
    for (const char* name : kAllowedExtensions) allowed = allowed || extension == name;
    if (!allowed) {
      return Failure(Reason::kShaderFeatureNotEnabled,
                     "extension " + extension + " is not enabled on the library's device");
    }
  }
  return Success();
}

}  // namespace game::detail
