/*
 * Builds graphics pipelines on demand and keeps them in a table, keyed by vertex module, fragment
 * module and variant bits. Start makes the descriptor set and pipeline layouts that Build relies
 * on, so it comes before the rest. Get returns a stored pipeline or builds it, and stores a
 * failure as well, so that a bad pair is tried once. StartPrebuild builds variant 0 of a pair on a
 * thread, and FinishPrebuild joins that thread and puts the result into the table. The thread
 * itself does not touch the table, which is why there is no lock.
 */
#include "pipelines.h"

#include <cstddef>
#include <cstdio>
#include <system_error>

#include "shader_interface.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

constexpr VkShaderStageFlags kBlockStages =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

}  // namespace

Status Pipelines::Start(const GpuContext& gpu) {
  gpu_ = gpu;
  entries_ = {};

  VkDescriptorSetLayoutBinding frameBinding{};
  frameBinding.binding = kFrameBlockBinding;
  frameBinding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  frameBinding.descriptorCount = 1;
  frameBinding.stageFlags = kBlockStages;
  VkDescriptorSetLayoutCreateInfo frameInfo{};
  frameInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  frameInfo.bindingCount = 1;
  frameInfo.pBindings = &frameBinding;
  GAME_VK_RETURN_IF_FAILED(
      vkCreateDescriptorSetLayout(gpu.device, &frameInfo, nullptr, &frameSetLayout_));

  // Bindings, types and counts must agree with the descriptor writes in BuildModelObject; a change
  // to one needs the same change in the other.
  VkDescriptorSetLayoutBinding drawBindings[1 + kTextureBindingCount]{};
  drawBindings[0].binding = kDrawBlockBinding;
  drawBindings[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  drawBindings[0].descriptorCount = 1;
  drawBindings[0].stageFlags = kBlockStages;
  for (std::uint32_t t = 0; t < kTextureBindingCount; ++t) {
    VkDescriptorSetLayoutBinding& binding = drawBindings[1 + t];
    binding.binding = kFirstTextureBinding + t;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = kBlockStages;
  }
  VkDescriptorSetLayoutCreateInfo drawInfo{};
  drawInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  drawInfo.bindingCount = 1 + kTextureBindingCount;
  drawInfo.pBindings = drawBindings;
  GAME_VK_RETURN_IF_FAILED(
      vkCreateDescriptorSetLayout(gpu.device, &drawInfo, nullptr, &drawSetLayout_));

  // The array position is the set number the shaders name: 0 for the frame, 1 for the draw.
  const VkDescriptorSetLayout setLayouts[2] = {frameSetLayout_, drawSetLayout_};
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 2;
  layoutInfo.pSetLayouts = setLayouts;
  GAME_VK_RETURN_IF_FAILED(vkCreatePipelineLayout(gpu.device, &layoutInfo, nullptr, &layout_));
  return Success();
}

// The prebuild thread uses the device and layout_, so it is joined before anything is destroyed.
// The pipelines go at once, so the device must be done with them. The device handle is cleared
// last, and a second call returns when it finds it null.
void Pipelines::Stop() {
  FinishPrebuild();
  if (gpu_.device == VK_NULL_HANDLE) return;
  for (Entry& entry : entries_) {
    if (entry.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(gpu_.device, entry.pipeline, nullptr);
  }
  entries_ = {};
  if (layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(gpu_.device, layout_, nullptr);
  if (drawSetLayout_ != VK_NULL_HANDLE)
    vkDestroyDescriptorSetLayout(gpu_.device, drawSetLayout_, nullptr);
  if (frameSetLayout_ != VK_NULL_HANDLE)
    vkDestroyDescriptorSetLayout(gpu_.device, frameSetLayout_, nullptr);
  layout_ = VK_NULL_HANDLE;
  drawSetLayout_ = VK_NULL_HANDLE;
  frameSetLayout_ = VK_NULL_HANDLE;
  gpu_ = GpuContext{};
}

// Does not wait for a running prebuild: its result is found only after FinishPrebuild has stored
// it. A returned refusal points into the table and holds until its entry is cleared, by
// ForgetModule or Stop for example.
PipelineLookup Pipelines::Get(const ShaderObject& vertex, const ShaderObject& fragment,
                              std::uint32_t variant) {
  Entry* free = nullptr;
  for (Entry& entry : entries_) {
    if (entry.used && entry.vertex == vertex.module && entry.fragment == fragment.module &&
        entry.variant == variant) {
      if (entry.pipeline != VK_NULL_HANDLE) return PipelineLookup{entry.pipeline};
      const bool first = !entry.refusalHandedOut;
      entry.refusalHandedOut = true;
      return PipelineLookup{VK_NULL_HANDLE, &entry.refusal, first};
    }
    // The first unused entry is remembered but the search goes on, because a match can sit behind
    // a gap left by ForgetModule.
    if (!entry.used && free == nullptr) free = &entry;
  }
  // With a full table nothing is built or evicted, and a default PipelineLookup is returned.
  if (free == nullptr) return PipelineLookup{};
  // The entry is claimed before the checks, so a refusal takes a place in the table just as a
  // pipeline does.
  free->used = true;
  free->vertex = vertex.module;
  free->fragment = fragment.module;
  free->variant = variant;
  // A refusal names the pair's two files: a user with several shader files knows which pair.
  PipelineRefusal& refusal = free->refusal;
  char mismatch[160];
  VkResult built = VK_SUCCESS;
  if (!StagesFit(vertex.interface, fragment.interface, mismatch, sizeof(mismatch))) {
    PairSubject(vertex, fragment, refusal.subject, sizeof(refusal.subject));
    refusal.status = Failure(Reason::kShaderStagesMismatch, mismatch);
  } else if ((variant & kPipelinePoints) != 0 && !vertex.interface.writesPointSize) {
    // Vulkan leaves a point's size undefined unless the vertex stage writes it; the library does
    // not guess one for a user's stage.
    std::snprintf(refusal.subject, sizeof(refusal.subject), "%s", vertex.name);
    refusal.status = Failure(Reason::kShaderNoPointSize);
  } else if ((built = Build(vertex, fragment, variant, free->pipeline)) != VK_SUCCESS) {
    PairSubject(vertex, fragment, refusal.subject, sizeof(refusal.subject));
    refusal.status =
        Status{Reason::kPipelineFailed, static_cast<std::int32_t>(built), VkResultName(built)};
  } else {
    return PipelineLookup{free->pipeline};
  }
  free->refusalHandedOut = true;
  return PipelineLookup{VK_NULL_HANDLE, &refusal, true};
}

// Variant 0 has no bits set: opaque triangles with back faces culled. Nothing is started when the
// stages do not fit, the entry exists already or the table is full; a mismatch is left for Get to
// report.
void Pipelines::StartPrebuild(const ShaderObject& vertex, const ShaderObject& fragment) {
  // Assigning to a std::thread that is still joinable terminates the program, and the prebuild
  // members are about to be overwritten, so an earlier thread is finished first.
  FinishPrebuild();
  char mismatch[256];
  if (!StagesFit(vertex.interface, fragment.interface, mismatch, sizeof(mismatch))) return;
  bool freeEntry = false;
  for (const Entry& entry : entries_) {
    if (entry.used && entry.vertex == vertex.module && entry.fragment == fragment.module &&
        entry.variant == 0) {
      return;
    }
    freeEntry = freeEntry || !entry.used;
  }
  if (!freeEntry) return;
  // The thread reads these copies, not the caller's references, which may be gone by the time it
  // runs. The shader modules themselves must live until the thread is joined.
  prebuildVertex_ = vertex;
  prebuildFragment_ = fragment;
  prebuilt_ = VK_NULL_HANDLE;
  try {
    prebuild_ = std::thread([this] {
      // A failure is the first draw's to report: it builds the pair again and keeps the result.
      if (Build(prebuildVertex_, prebuildFragment_, 0, prebuilt_) != VK_SUCCESS) {
        prebuilt_ = VK_NULL_HANDLE;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the first draw builds it, as without a prebuild.
  }
}

void Pipelines::FinishPrebuild() {
  if (!prebuild_.joinable()) return;
  // The thread writes prebuilt_, so it may be read only after the join.
  prebuild_.join();
  if (prebuilt_ == VK_NULL_HANDLE) return;  // the first draw tries again and reports it
  // Takes the first unused entry and stops; without the break the same pipeline would land in
  // several entries and be destroyed more than once.
  for (Entry& entry : entries_) {
    if (entry.used) continue;
    entry.used = true;
    entry.vertex = prebuildVertex_.module;
    entry.fragment = prebuildFragment_.module;
    entry.variant = 0;
    entry.pipeline = prebuilt_;
    break;
  }
  prebuilt_ = VK_NULL_HANDLE;
}

// Clears refusals as well as pipelines. Vulkan may give a later module the same handle value, and
// an entry left behind would then match the wrong shader. Pipelines are retired, not destroyed,
// since frames in flight may still use them.
void Pipelines::ForgetModule(VkShaderModule module, RetireQueues& retire) {
  for (Entry& entry : entries_) {
    if (entry.used && (entry.vertex == module || entry.fragment == module)) {
      if (entry.pipeline != VK_NULL_HANDLE) retire.Retire(entry.pipeline);
      entry = Entry{};
    }
  }
}

VkResult Pipelines::Build(const ShaderObject& vertex, const ShaderObject& fragment,
                          std::uint32_t variant, VkPipeline& out) const {
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex.module;
  stages[0].pName = "main";
  stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment.module;
  stages[1].pName = "main";

  VkVertexInputBindingDescription binding{};
  binding.binding = 0;
  binding.stride = sizeof(Vertex);
  binding.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
  VkVertexInputAttributeDescription attributes[kVertexLocationCount]{};
  // Only what the shader reads: the validation layer reports attributes nobody consumes.
  std::uint32_t attributeCount = 0;
  const std::uint32_t read = vertex.interface.inputs.LocationMask();
  for (const VertexInput& input : kVertexInputs) {
    // Attributes are packed without gaps: a shader reading locations 0 and 2 has the mask 5 and
    // fills attributes[0] and attributes[1].
    if ((read & (1u << input.location)) == 0) continue;
    VkVertexInputAttributeDescription& attribute = attributes[attributeCount++];
    attribute.location = input.location;
    attribute.binding = 0;
    attribute.format = input.floatCount == 4   ? VK_FORMAT_R32G32B32A32_SFLOAT
                       : input.floatCount == 3 ? VK_FORMAT_R32G32B32_SFLOAT
                                               : VK_FORMAT_R32G32_SFLOAT;
    attribute.offset = input.offset;
  }
  VkPipelineVertexInputStateCreateInfo vertexInput{};
  vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertexInput.vertexBindingDescriptionCount = 1;
  vertexInput.pVertexBindingDescriptions = &binding;
  vertexInput.vertexAttributeDescriptionCount = attributeCount;
  vertexInput.pVertexAttributeDescriptions = attributes;

  VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
  inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  inputAssembly.topology = (variant & kPipelinePoints) != 0  ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
                           : (variant & kPipelineLines) != 0 ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                                                             : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Counts without rectangles: both are dynamic states, to be set on the command buffer before
  // drawing.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  // The loader hands over a left-handed world with triangles wound clockwise as seen from
  // outside; the projection's y flip keeps that clockwise in Vulkan's framebuffer coordinates.
  VkPipelineRasterizationStateCreateInfo rasterization{};
  rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  rasterization.cullMode =
      (variant & kPipelineDoubleSided) != 0 ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
  rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
  rasterization.lineWidth = 1.0F;

  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth.depthTestEnable = VK_TRUE;
  // A blended surface is still hidden by what is nearer, but writes no depth, so it does not hide
  // blended surfaces drawn after it.
  depth.depthWriteEnable = (variant & kPipelineBlended) != 0 ? VK_FALSE : VK_TRUE;
  depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

  VkPipelineColorBlendAttachmentState blendAttachment{};
  if ((variant & kPipelineBlended) != 0) {
    // Straight (not premultiplied) alpha, as glTF's BLEND mode means it.
    blendAttachment.blendEnable = VK_TRUE;
    // Colour 0.8 at alpha 0.25 over 0.4 gives 0.25 * 0.8 + 0.75 * 0.4 = 0.5. Alpha takes the
    // factor ONE, so an opaque target stays opaque: 0.25 + 0.75 * 1 = 1.
    blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  // Set for opaque variants too: a zero mask would write no colour at all.
  blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                   VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = 1;
  blend.pAttachments = &blendAttachment;

  const VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamicStates;

  // Dynamic rendering takes the place of a render pass object, so the formats given here must be
  // those of the attachments in use when the pipeline draws.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &gpu_.colorFormat;
  rendering.depthAttachmentFormat = gpu_.depthFormat;
  // The frame layer renders with a depth attachment only.
  rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &inputAssembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &rasterization;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = layout_;
  out = VK_NULL_HANDLE;
  const VkResult result =
      gpu_.createGraphicsPipelines(gpu_.device, VK_NULL_HANDLE, 1, &info, nullptr, &out);
  // Any code but VK_SUCCESS counts as a failure, positive ones included, so callers can go by the
  // null handle.
  if (result != VK_SUCCESS) out = VK_NULL_HANDLE;
  return result;
}

}  // namespace game::detail
