// The interface rules, strict wherever Vulkan would be invalid or the library has no match:
// - exactly one entry point, named "main", of the asked stage;
// - the stage inputs and outputs as shader_stage_interface.cpp reads them: vertex inputs only at
//   the vertex layout's locations (kVertexInputs), 32-bit float (Vulkan reads a three-component
//   attribute into a vec4 as (x, y, z, 1) and drops components the shader does not declare, so
//   vec4 at a vec3 location is valid), no component offsets; fragment outputs only at
//   location 0, float, up to four components (none at all is valid); every location within the
//   device's limits;
// - capabilities only those the device's enabled features allow;
// - uniform blocks only at set 0 binding 0 (at most sizeof(FrameBlock)) and set 1 binding 0 (at
//   most sizeof(DrawBlock)); combined image samplers only at set 1 bindings 1 to 5, float 2D,
//   not arrayed, multisampled or depth; nothing else: no push constants, storage buffers or
//   images, separate samplers or images, subpass inputs, acceleration structures.
// Every declared resource counts, used or not.
#include "shader_guard.h"

#include <spirv-tools/libspirv.h>
#include <spirv_cross_c.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shader_interface.h"

namespace game::detail {
namespace {

constexpr std::uint32_t kSpirvMagic = 0x07230203u;

void SetDetail(std::string* detail, const std::string& text) {
  if (detail != nullptr) *detail = text;
}

Reason Fail(std::string* detail, Reason reason, const std::string& text) {
  SetDetail(detail, text);
  return reason;
}

// Owns the SPIRV-Cross context; destroying the context frees the compiler and its resources.
class CrossContext {
 public:
  CrossContext() = default;
  CrossContext(const CrossContext&) = delete;
  CrossContext& operator=(const CrossContext&) = delete;
  ~CrossContext() {
    if (context_ != nullptr) spvc_context_destroy(context_);
  }
  spvc_context* Out() { return &context_; }
  spvc_context Get() const { return context_; }

 private:
  spvc_context context_ = nullptr;
};

Reason ValidateWords(const std::vector<std::uint32_t>& words, std::string* detail) {
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_3);
  if (context == nullptr) return Fail(detail, Reason::kOutOfMemory, "validator context");
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidateBinary(context, words.data(), words.size(), &diagnostic);
  std::string message;
  if (diagnostic != nullptr && diagnostic->error != nullptr) message = diagnostic->error;
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  if (result != SPV_SUCCESS) {
    return Fail(detail, Reason::kShaderInvalid, message.empty() ? "validation failed" : message);
  }
  return Reason::kNone;
}

struct ResourceList {
  const spvc_reflected_resource* items = nullptr;
  std::size_t count = 0;
};

bool GetList(spvc_resources resources, spvc_resource_type type, ResourceList& list) {
  return spvc_resources_get_resource_list_for_type(resources, type, &list.items, &list.count) ==
         SPVC_SUCCESS;
}

struct Binding {
  unsigned set;
  unsigned binding;
};

Binding BindingOf(spvc_compiler compiler, const spvc_reflected_resource& resource) {
  return {spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationDescriptorSet),
          spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationBinding)};
}

std::string BindingText(const std::string& what, Binding binding) {
  return what + " at set " + std::to_string(binding.set) + " binding " +
         std::to_string(binding.binding);
}

Reason CheckUniformBuffers(spvc_compiler compiler, spvc_resources resources, std::string* detail) {
  ResourceList buffers;
  if (!GetList(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, buffers)) {
    return Fail(detail, Reason::kShaderReflectionFailed, "uniform buffers");
  }
  for (std::size_t i = 0; i < buffers.count; ++i) {
    const spvc_reflected_resource& buffer = buffers.items[i];
    const Binding binding = BindingOf(compiler, buffer);
    std::size_t limit = 0;
    if (binding.set == kFrameSet && binding.binding == kFrameBlockBinding) {
      limit = sizeof(FrameBlock);
    } else if (binding.set == kDrawSet && binding.binding == kDrawBlockBinding) {
      limit = sizeof(DrawBlock);
    } else {
      return Fail(detail, Reason::kShaderBindingMismatch, BindingText("uniform block", binding));
    }
    spvc_type type = spvc_compiler_get_type_handle(compiler, buffer.type_id);
    spvc_type block = spvc_compiler_get_type_handle(compiler, buffer.base_type_id);
    std::size_t size = 0;
    if (type == nullptr || block == nullptr) {
      return Fail(detail, Reason::kShaderReflectionFailed, BindingText("uniform block", binding));
    }
    if (spvc_type_get_num_array_dimensions(type) != 0) {
      return Fail(detail, Reason::kShaderBindingMismatch,
                  BindingText("uniform block array", binding));
    }
    if (spvc_compiler_get_declared_struct_size(compiler, block, &size) != SPVC_SUCCESS) {
      return Fail(detail, Reason::kShaderReflectionFailed, BindingText("uniform block", binding));
    }
    if (size > limit) {
      return Fail(detail, Reason::kShaderBindingMismatch,
                  BindingText("uniform block", binding) + " of " + std::to_string(size) +
                      " bytes, more than the library's " + std::to_string(limit));
    }
  }
  return Reason::kNone;
}

Reason CheckSampledImages(spvc_compiler compiler, spvc_resources resources, std::string* detail) {
  ResourceList images;
  if (!GetList(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, images)) {
    return Fail(detail, Reason::kShaderReflectionFailed, "sampled images");
  }
  for (std::size_t i = 0; i < images.count; ++i) {
    const spvc_reflected_resource& image = images.items[i];
    const Binding binding = BindingOf(compiler, image);
    if (binding.set != kDrawSet || binding.binding < kFirstTextureBinding ||
        binding.binding >= kFirstTextureBinding + kTextureBindingCount) {
      return Fail(detail, Reason::kShaderBindingMismatch, BindingText("sampler", binding));
    }
    spvc_type type = spvc_compiler_get_type_handle(compiler, image.type_id);
    if (type == nullptr) {
      return Fail(detail, Reason::kShaderReflectionFailed, BindingText("sampler", binding));
    }
    spvc_type sampled =
        spvc_compiler_get_type_handle(compiler, spvc_type_get_image_sampled_type(type));
    // The textures are 2D float images sampled without depth comparison.
    const bool fits =
        spvc_type_get_num_array_dimensions(type) == 0 &&
        spvc_type_get_image_dimension(type) == SpvDim2D && !spvc_type_get_image_arrayed(type) &&
        !spvc_type_get_image_multisampled(type) && !spvc_type_get_image_is_depth(type) &&
        sampled != nullptr && spvc_type_get_basetype(sampled) == SPVC_BASETYPE_FP32;
    if (!fits) {
      return Fail(detail, Reason::kShaderBindingMismatch,
                  BindingText("sampler", binding) + " is not a float sampler2D");
    }
  }
  return Reason::kNone;
}

// Resource kinds the library's layout has no place for.
Reason CheckNoOtherResources(spvc_resources resources, std::string* detail) {
  struct Kind {
    spvc_resource_type type;
    const char* name;
  };
  static constexpr Kind kRefused[] = {
      {SPVC_RESOURCE_TYPE_STORAGE_BUFFER, "storage buffer"},
      {SPVC_RESOURCE_TYPE_SUBPASS_INPUT, "subpass input"},
      {SPVC_RESOURCE_TYPE_STORAGE_IMAGE, "storage image"},
      {SPVC_RESOURCE_TYPE_ATOMIC_COUNTER, "atomic counter"},
      {SPVC_RESOURCE_TYPE_PUSH_CONSTANT, "push constant block"},
      {SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, "separate image"},
      {SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, "separate sampler"},
      {SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE, "acceleration structure"},
      {SPVC_RESOURCE_TYPE_SHADER_RECORD_BUFFER, "shader record buffer"},
  };
  for (const Kind& kind : kRefused) {
    ResourceList list;
    if (!GetList(resources, kind.type, list)) {
      return Fail(detail, Reason::kShaderReflectionFailed, kind.name);
    }
    if (list.count != 0) return Fail(detail, Reason::kShaderBindingMismatch, kind.name);
  }
  return Reason::kNone;
}

Reason Reflect(const std::vector<std::uint32_t>& words, ShaderStage stage,
               const ShaderDeviceLimits& device, ShaderInterfaceSummary& summary,
               std::string* detail) {
  CrossContext context;
  if (spvc_context_create(context.Out()) != SPVC_SUCCESS) {
    return Fail(detail, Reason::kOutOfMemory, "reflection context");
  }
  spvc_parsed_ir ir = nullptr;
  if (spvc_context_parse_spirv(context.Get(), words.data(), words.size(), &ir) != SPVC_SUCCESS) {
    return Fail(detail, Reason::kShaderReflectionFailed,
                spvc_context_get_last_error_string(context.Get()));
  }
  spvc_compiler compiler = nullptr;
  if (spvc_context_create_compiler(context.Get(), SPVC_BACKEND_NONE, ir,
                                   SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS) {
    return Fail(detail, Reason::kShaderReflectionFailed,
                spvc_context_get_last_error_string(context.Get()));
  }

  const SpvExecutionModel wanted =
      stage == ShaderStage::kVertex ? SpvExecutionModelVertex : SpvExecutionModelFragment;
  const spvc_entry_point* entries = nullptr;
  std::size_t entryCount = 0;
  if (spvc_compiler_get_entry_points(compiler, &entries, &entryCount) != SPVC_SUCCESS) {
    return Fail(detail, Reason::kShaderReflectionFailed, "entry points");
  }
  bool mainFound = false;
  bool mainOfStage = false;
  for (std::size_t i = 0; i < entryCount; ++i) {
    if (entries[i].name == nullptr || std::strcmp(entries[i].name, "main") != 0) continue;
    mainFound = true;
    if (entries[i].execution_model == wanted) mainOfStage = true;
  }
  if (!mainFound) return Fail(detail, Reason::kShaderNoEntryPoint, "");
  const char* stageName = stage == ShaderStage::kVertex ? "vertex" : "fragment";
  if (!mainOfStage) {
    return Fail(detail, Reason::kShaderWrongStage,
                std::string("\"main\" is not a ") + stageName + " entry point");
  }
  if (entryCount != 1) {
    return Fail(detail, Reason::kShaderWrongStage, "more than one entry point");
  }
  if (spvc_compiler_set_entry_point(compiler, "main", wanted) != SPVC_SUCCESS) {
    return Fail(detail, Reason::kShaderReflectionFailed, "entry point");
  }

  spvc_resources resources = nullptr;
  if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
    return Fail(detail, Reason::kShaderReflectionFailed,
                spvc_context_get_last_error_string(context.Get()));
  }
  Reason reason = ReadStageInterface(words.data(), words.size(), stage, device, summary, detail);
  if (reason != Reason::kNone) return reason;
  reason = CheckUniformBuffers(compiler, resources, detail);
  if (reason != Reason::kNone) return reason;
  reason = CheckSampledImages(compiler, resources, detail);
  if (reason != Reason::kNone) return reason;
  return CheckNoOtherResources(resources, detail);
}

Reason CheckWords(const std::uint8_t* bytes, std::size_t size, ShaderStage stage,
                  const ShaderDeviceLimits& device, ShaderInterfaceSummary* summary,
                  std::string* detail) {
  if (bytes == nullptr || size == 0) return Fail(detail, Reason::kShaderEmpty, "");
  if (size % 4 != 0) {
    return Fail(detail, Reason::kShaderSizeNotWords, std::to_string(size) + " bytes");
  }
  // The bytes need not be word-aligned, so they are copied before being read as words.
  std::vector<std::uint32_t> words(size / 4);
  std::memcpy(words.data(), bytes, size);
  if (words[0] != kSpirvMagic) return Fail(detail, Reason::kShaderBadMagic, "");
  const Reason reason = ValidateWords(words, detail);
  if (reason != Reason::kNone) return reason;
  ShaderInterfaceSummary local;
  try {
    return Reflect(words, stage, device, summary != nullptr ? *summary : local, detail);
  } catch (const std::exception& error) {
    // SPIRV-Cross reports some faults by throwing even through its C API on some builds.
    return Fail(detail, Reason::kShaderReflectionFailed, error.what());
  }
}

}  // namespace

Status CheckShaderBinary(const std::uint8_t* bytes, std::size_t size, ShaderStage stage) {
  return CheckShaderBinary(bytes, size, stage, ShaderDeviceLimits{}, nullptr);
}

Status CheckShaderBinary(const std::uint8_t* bytes, std::size_t size, ShaderStage stage,
                         const ShaderDeviceLimits& device, ShaderInterfaceSummary* summary) {
  std::string detail;
  const Reason reason = CheckWords(bytes, size, stage, device, summary, &detail);
  if (reason == Reason::kNone) return Success();
  return Failure(reason, std::move(detail));
}

}  // namespace game::detail
