/*
 * Turns loaded ModelData into the Vulkan objects a draw needs, poses it on the CPU and works out
 * its matrices and bounds. BuildModelObject checks the data, sends vertices, indices and textures
 * to the device, then fills one descriptor set per material and sorts the primitives into draw
 * order. A posable model also gets a ModelPose, which PoseModelObject later rewrites in host
 * memory, leaving the mapped slots alone and raising a version number instead. A model ends in
 * DestroyModelObject or RetireModelObject, which release the same handles and leave the object
 * empty. Matrices are column-major throughout.
 */
#include "model_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "pipelines.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

void CopyVec4(const float (&in)[4], float (&out)[4]) { std::memcpy(out, in, sizeof(out)); }

// A posable model's vertices: a mapped copy per frame slot, each holding the rest pose. A model
// whose every draw is posed by its node's matrix alone (nothing skinned or morphed) keeps its
// vertices in one buffer, as a still model does, and no posed copy.
Status CreatePoseSlots(const GpuContext& gpu, Uploader& uploader, ModelData& data,
                       ModelObject& out) {
  auto pose = std::make_unique<ModelPose>();
  pose->instances = data.instances;
  if (data.rig.drawn.empty()) {
    GAME_RETURN_IF_FAILED(
        uploader.CreateBufferWithData(data.vertices.data(), data.vertices.size() * sizeof(Vertex),
                                      VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, out.vertices));
    // The rig is moved out of data, so nothing after this may read data.rig. PreparePose has to
    // run before the first PoseModelObject, which passes the same rig and scratch on to PoseNodes.
    pose->rig = std::move(data.rig);
    PreparePose(pose->rig, pose->scratch);
    out.pose = std::move(pose);
    return Success();
  }
  pose->slotBytes = data.vertices.size() * sizeof(Vertex);
  // One buffer holds the slots end to end, slot s beginning at s * slotBytes. If the vertices came
  // to 64000 bytes, slot 1 would begin at byte 64000.
  GAME_RETURN_IF_FAILED(CreateMappedBuffer(gpu, pose->slotBytes * kFramesInFlight,
                                           VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, pose->slots));
  for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
    std::memcpy(static_cast<unsigned char*>(pose->slots.mapped) + slot * pose->slotBytes,
                data.vertices.data(), pose->slotBytes);
    // Marks the slot as holding the current pose. Once PoseModelObject raises the version the two
    // numbers differ, and the copy counts as out of date.
    pose->slotVersion[slot] = pose->version;
  }
  // A copy, not a move, because ComputeBounds still reads data.vertices later. It also gives posed
  // its size, since WritePosedVertices gets a bare pointer with no length.
  pose->posed = data.vertices;
  pose->rig = std::move(data.rig);
  PreparePose(pose->rig, pose->scratch);
  out.pose = std::move(pose);
  return Success();
}

// An upload's failure keeps its reason's wording ("upload to the device failed") and says what
// failed in it: the Vulkan call and its result, or the detail.
Status AsUploadFailure(Status status) {
  status.reason = Reason::kUploadFailed;
  return status;
}

}  // namespace

void MultiplyMatrices(const float (&a)[16], const float (&b)[16], float (&out)[16]) {
  // The product is gathered in a local array so that out may be the same array as a or b; writing
  // straight into out would change inputs still to be read.
  float result[16];
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0F;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      result[column * 4 + row] = sum;
    }
  }
  std::memcpy(out, result, sizeof(result));
}

// The order matters: PoseNodes takes the animation and the time and leaves its result in scratch,
// from which the two writers work.
void PoseModelObject(ModelPose& pose, int animation, float seconds) {
  PoseNodes(pose.rig, animation, seconds, pose.scratch);
  // A pose that is not finite somewhere (an animation scaling by 1e38) is drawn as it comes out.
  WritePosedVertices(pose.rig, pose.scratch, pose.posed.data());
  WritePosedInstances(pose.rig, pose.scratch, pose.instances.data());
  // Tells the frame slots that their copies are stale. A freshly built model with vertex slots has
  // version 1 in both places; after the first call it is 2 here against 1 in the slots, until they
  // are refreshed.
  ++pose.version;
}

// Builds the three axis rotations and multiplies them so that Rx, on the right, acts first. With x
// = y = 0 and z a quarter turn, the first column is about (0, 1, 0): the x axis goes to the y
// axis.
void RotationMatrix(float x, float y, float z, float (&out)[16]) {
  const float cx = std::cos(x), sx = std::sin(x);
  const float cy = std::cos(y), sy = std::sin(y);
  const float cz = std::cos(z), sz = std::sin(z);
  // Column-major: element (row r, column c) at [c * 4 + r].
  const float rx[16] = {1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1};
  const float ry[16] = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
  const float rz[16] = {cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float zy[16];
  MultiplyMatrices(rz, ry, zy);
  MultiplyMatrices(zy, rx, out);
}

void PlacementMatrix(const ModelPlacement& placement, float (&out)[16]) {
  const float scale[3] = {placement.scale.x, placement.scale.y, placement.scale.z};
  // R * S scales R's columns; T then fills the last column.
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 4; ++row) {
      out[column * 4 + row] = placement.rotation[column * 4 + row] * scale[column];
    }
  }
  // The rotation's own fourth column is not read, so a translation put there has no effect.
  out[12] = placement.position.x;
  out[13] = placement.position.y;
  out[14] = placement.position.z;
  out[15] = 1.0F;
}

// Walks the indexed vertices twice, since the radius can be measured only once the box and its
// centre are known. For two vertices at x = 0 and x = 2 on the x axis, the centre is x = 1 and the
// radius the next float above 1.
ModelBounds ComputeBounds(const ModelData& data) {
  ModelBounds bounds;
  bool any = false;
  auto visit = [&](auto&& onVertex) {
    for (const PrimitiveData& primitive : data.primitives) {
      const bool instanced = primitive.instance >= 0 &&
                             static_cast<std::size_t>(primitive.instance) < data.instances.size();
      const MeshInstanceData* instance =
          instanced ? &data.instances[static_cast<std::size_t>(primitive.instance)] : nullptr;
      const float* m = instanced ? instance->world : nullptr;
      // A mirrored instance is drawn from its other index range, so the bounds follow that range.
      const std::uint64_t first =
          instanced && instance->mirrored ? primitive.mirroredFirstIndex : primitive.firstIndex;
      const std::uint64_t end = first + primitive.indexCount;
      for (std::uint64_t i = first; i < end && i < data.indices.size(); ++i) {
        const std::uint32_t vertex = data.indices[i];
        if (vertex >= data.vertices.size()) continue;
        const float(&p)[3] = data.vertices[vertex].position;
        if (m == nullptr) {
          onVertex(p);
          continue;
        }
        // The node's copy where its draw places it, in double as the loader bakes.
        float placed[3];
        for (int row = 0; row < 3; ++row) {
          placed[row] = static_cast<float>(double{m[row]} * p[0] + double{m[4 + row]} * p[1] +
                                           double{m[8 + row]} * p[2] + double{m[12 + row]});
        }
        onVertex(placed);
      }
    }
  };
  visit([&](const float(&p)[3]) {
    if (!any) {
      // The first vertex starts the box; starting from the default zeros would pull the origin
      // into the box of a model that lies away from it.
      bounds.min = bounds.max = {p[0], p[1], p[2]};
      any = true;
      return;
    }
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate drops out of the
    // box once a number is met on that axis.
    bounds.min = {std::fmin(bounds.min.x, p[0]), std::fmin(bounds.min.y, p[1]),
                  std::fmin(bounds.min.z, p[2])};
    bounds.max = {std::fmax(bounds.max.x, p[0]), std::fmax(bounds.max.y, p[1]),
                  std::fmax(bounds.max.z, p[2])};
  });
  if (!any) return bounds;
  // The centre in double: half the sum of two large floats of opposite sign loses nothing.
  const double cx = 0.5 * (double{bounds.min.x} + bounds.max.x);
  const double cy = 0.5 * (double{bounds.min.y} + bounds.max.y);
  const double cz = 0.5 * (double{bounds.min.z} + bounds.max.z);
  bounds.centre = {static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)};
  double farthest = 0.0;
  visit([&](const float(&p)[3]) {
    const double dx = p[0] - cx, dy = p[1] - cy, dz = p[2] - cz;
    farthest = std::fmax(farthest, dx * dx + dy * dy + dz * dz);
  });
  // Rounded up, so that the sphere still holds the farthest vertex as a float.
  bounds.radius = std::nextafter(static_cast<float>(std::sqrt(farthest)), HUGE_VALF);
  return bounds;
}

// Uses up part of data on the way: a posable model's rig is moved out and the pixels of uploaded
// images are freed, so the same data cannot be built from a second time with its textures.
Status BuildModelObject(const ModelBuildContext& context, ModelData& data, ModelObject& out) {
  // Starts from null handles, because the failure paths call DestroyModelObject on whatever has
  // been made so far. What out held before is not destroyed here, so the caller has to release it
  // first.
  out = ModelObject{};
  if (data.vertices.empty() || data.indices.empty() || data.primitives.empty() ||
      data.materials.empty()) {
    return Failure(Reason::kModelNoGeometry);
  }
  // Ranges are checked before anything is uploaded. The sums are 64-bit: firstIndex 4294967295
  // plus 3 indices would wrap to 2 in 32 bits and pass. The mirrored range matters only for a
  // primitive with an instance, so it is checked only then.
  for (const PrimitiveData& primitive : data.primitives) {
    if (primitive.material >= data.materials.size() ||
        static_cast<std::uint64_t>(primitive.firstIndex) + primitive.indexCount >
            data.indices.size() ||
        (primitive.instance >= 0 &&
         (static_cast<std::size_t>(primitive.instance) >= data.instances.size() ||
          static_cast<std::uint64_t>(primitive.mirroredFirstIndex) + primitive.indexCount >
              data.indices.size()))) {
      return Failure(Reason::kBadArgument);
    }
  }
  const VkDevice device = context.gpu.device;
  Uploader& uploader = *context.uploader;
  Status status = uploader.Begin();
  if (!status.Ok()) return AsUploadFailure(std::move(status));

  status = data.rig.posable ? CreatePoseSlots(context.gpu, uploader, data, out)
                            : uploader.CreateBufferWithData(
                                  data.vertices.data(), data.vertices.size() * sizeof(Vertex),
                                  VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, out.vertices);
  if (status.Ok()) {
    status = uploader.CreateBufferWithData(data.indices.data(),
                                           data.indices.size() * sizeof(std::uint32_t),
                                           VK_BUFFER_USAGE_INDEX_BUFFER_BIT, out.indices);
  }

  // One image per (source image, format) that some material uses.
  const std::size_t imageCount = data.images.size();
  // These tables serve twice. While counting, -2 marks an image already counted for that format;
  // after the refill with -1, a value of 0 or more is an index into out.images.
  std::vector<std::int32_t> srgbOf(imageCount, -1);
  std::vector<std::int32_t> unormOf(imageCount, -1);
  std::vector<int> usesLeft(imageCount, 0);  // formats still to be made from each image
  auto countUse = [&](std::int32_t image, std::vector<std::int32_t>& seen) {
    if (image < 0 || static_cast<std::size_t>(image) >= imageCount) return;
    const auto index = static_cast<std::size_t>(image);
    // Materials sharing an image in one format count once. An image that is base colour for two
    // materials and normal map for a third gets usesLeft 2: one sRGB texture and one UNORM.
    if (seen[index] == -1) ++usesLeft[index];
    seen[index] = -2;
  };
  for (const MaterialData& material : data.materials) {
    countUse(material.baseColorTexture.image, srgbOf);
    countUse(material.normalTexture.image, unormOf);
    countUse(material.emissiveTexture.image, srgbOf);
    countUse(material.metallicRoughnessTexture.image, unormOf);
    countUse(material.occlusionTexture.image, unormOf);
  }
  std::fill(srgbOf.begin(), srgbOf.end(), -1);
  std::fill(unormOf.begin(), unormOf.end(), -1);
  auto textureFor = [&](std::int32_t image, VkFormat format, std::vector<std::int32_t>& made) {
    if (!status.Ok() || image < 0 || static_cast<std::size_t>(image) >= imageCount) return;
    const auto index = static_cast<std::size_t>(image);
    if (made[index] >= 0) return;
    ImageData& source = data.images[index];
    // Pixels must be tightly packed, 4 bytes each: a 2 x 2 image needs exactly 16. Any other size
    // is not an error; the image stays unmade and the material gets a default view.
    if (source.width == 0 || source.height == 0 ||
        source.rgba.size() != static_cast<std::size_t>(source.width) * source.height * 4u) {
      return;  // falls back below
    }
    GpuImage texture;
    status =
        uploader.CreateTexture(source.rgba.data(), source.width, source.height, format, texture);
    if (!status.Ok()) return;
    // The index is taken before push_back, while size() is still the position about to be filled.
    // The texture joins out.images before Finish, so that if the transfer fails it is destroyed
    // with the rest.
    made[index] = static_cast<std::int32_t>(out.images.size());
    out.images.push_back(texture);
    // Each texture's staging copy (its whole mip chain) goes over and is freed before the next
    // one is made, so a load never holds the staging of all its textures at once.
    status = uploader.Finish();
    // The next texture and the Finish after the loop both need an open batch, so a new one is
    // begun even after the last texture.
    if (status.Ok()) status = uploader.Begin();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // An image needed in both formats keeps its pixels until the second texture is made.
    if (--usesLeft[index] == 0) std::vector<std::uint8_t>().swap(source.rgba);
  };
  for (const MaterialData& material : data.materials) {
    // Colour maps are made as sRGB so that sampling converts them to linear; normal,
    // metallic-roughness and occlusion maps hold plain numbers and must be read unconverted.
    textureFor(material.baseColorTexture.image, VK_FORMAT_R8G8B8A8_SRGB, srgbOf);
    textureFor(material.normalTexture.image, VK_FORMAT_R8G8B8A8_UNORM, unormOf);
    textureFor(material.emissiveTexture.image, VK_FORMAT_R8G8B8A8_SRGB, srgbOf);
    textureFor(material.metallicRoughnessTexture.image, VK_FORMAT_R8G8B8A8_UNORM, unormOf);
    textureFor(material.occlusionTexture.image, VK_FORMAT_R8G8B8A8_UNORM, unormOf);
  }
  if (status.Ok()) status = uploader.Finish();
  if (!status.Ok()) {
    uploader.Abandon();
    DestroyModelObject(device, out);
    return AsUploadFailure(std::move(status));
  }

  const auto materialCount = static_cast<std::uint32_t>(data.materials.size());
  // The pool is sized exactly: 3 materials need 3 sets, 3 dynamic uniform buffers and 3 *
  // kTextureBindingCount image samplers. A binding added to the set layout has to be counted here
  // too.
  VkDescriptorPoolSize sizes[2]{};
  sizes[0].type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  sizes[0].descriptorCount = materialCount;
  sizes[1].type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  sizes[1].descriptorCount = materialCount * kTextureBindingCount;
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.maxSets = materialCount;
  poolInfo.poolSizeCount = 2;
  poolInfo.pPoolSizes = sizes;
  VkResult result = vkCreateDescriptorPool(device, &poolInfo, nullptr, &out.descriptorPool);
  if (result < 0) {
    // A failed create leaves no valid handle, so the null here keeps DestroyModelObject from
    // destroying a pool that does not exist.
    out.descriptorPool = VK_NULL_HANDLE;
    DestroyModelObject(device, out);
    return VulkanCallFailure(result, "vkCreateDescriptorPool");
  }
  std::vector<VkDescriptorSetLayout> layouts(materialCount, context.drawSetLayout);
  out.materialSets.assign(materialCount, VK_NULL_HANDLE);
  VkDescriptorSetAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocateInfo.descriptorPool = out.descriptorPool;
  allocateInfo.descriptorSetCount = materialCount;
  allocateInfo.pSetLayouts = layouts.data();
  result = vkAllocateDescriptorSets(device, &allocateInfo, out.materialSets.data());
  if (result < 0) {
    DestroyModelObject(device, out);
    return VulkanCallFailure(result, "vkAllocateDescriptorSets");
  }

  // The uploaded view of a texture reference, or null when it falls back.
  const auto viewOf = [&](const TextureRef& ref, const std::vector<std::int32_t>& made) {
    if (ref.image < 0 || static_cast<std::size_t>(ref.image) >= imageCount) {
      return VkImageView{VK_NULL_HANDLE};
    }
    const std::int32_t uploaded = made[static_cast<std::size_t>(ref.image)];
    return uploaded < 0 ? VkImageView{VK_NULL_HANDLE}
                        : out.images[static_cast<std::size_t>(uploaded)].view;
  };
  const auto transformOf = [](const TextureRef& ref, TextureTransform& transform) {
    transform.row0[0] = ref.transform[0];
    transform.row0[1] = ref.transform[1];
    transform.row0[2] = ref.transform[2];
    transform.row0[3] = static_cast<float>(ref.texCoord);
    transform.row1[0] = ref.transform[3];
    transform.row1[1] = ref.transform[4];
    transform.row1[2] = ref.transform[5];
    transform.row1[3] = 0.0F;
  };

  out.materialBlocks.assign(materialCount, DrawBlock{});
  std::vector<std::uint32_t> materialVariants(materialCount, 0);
  for (std::uint32_t m = 0; m < materialCount; ++m) {
    const MaterialData& material = data.materials[m];
    DrawBlock& block = out.materialBlocks[m];
    // glTF's base colour factor scales the base colour wherever shaders use it, so it joins both
    // the diffuse and the ambient reflectance (alpha: diffuse only).
    for (int i = 0; i < 4; ++i)
      block.materialDiffuse[i] = material.baseColor[i] * material.diffuse[i];
    for (int i = 0; i < 3; ++i)
      block.materialAmbient[i] = material.baseColor[i] * material.ambient[i];
    block.materialAmbient[3] = material.ambient[3];
    CopyVec4(material.specular, block.materialSpecular);
    CopyVec4(material.emissive, block.materialEmissive);

    const VkImageView baseView = viewOf(material.baseColorTexture, srgbOf);
    const VkImageView normalView = viewOf(material.normalTexture, unormOf);
    const VkImageView emissiveView = viewOf(material.emissiveTexture, srgbOf);
    block.materialParams[0] = material.power;
    // This flag and the other texture flags follow the uploaded view, not the file's reference, so
    // a material naming an image that was not uploaded is treated like one without a texture.
    block.materialParams[1] = normalView != VK_NULL_HANDLE ? 1.0F : 0.0F;
    block.materialParams[2] = material.normalScale;
    block.materialParams[3] = emissiveView != VK_NULL_HANDLE ? 1.0F : 0.0F;
    block.materialOptions[0] =
        static_cast<float>(material.alphaMode == AlphaMode::kMask    ? kAlphaMask
                           : material.alphaMode == AlphaMode::kBlend ? kAlphaBlend
                                                                     : kAlphaOpaque);
    block.materialOptions[1] = material.alphaCutoff;
    block.materialOptions[2] = material.doubleSided ? 1.0F : 0.0F;
    transformOf(material.baseColorTexture, block.textures[kTextureSlotBaseColor]);
    transformOf(material.normalTexture, block.textures[kTextureSlotNormal]);
    transformOf(material.emissiveTexture, block.textures[kTextureSlotEmissive]);
    transformOf(material.metallicRoughnessTexture, block.textures[kTextureSlotMetallicRoughness]);
    transformOf(material.occlusionTexture, block.textures[kTextureSlotOcclusion]);
    const VkImageView metallicRoughnessView = viewOf(material.metallicRoughnessTexture, unormOf);
    const VkImageView occlusionView = viewOf(material.occlusionTexture, unormOf);
    block.materialPbr[0] = material.metallic;
    block.materialPbr[1] = material.roughness;
    block.materialPbr[2] = material.occlusionStrength;
    block.materialPbr[3] = material.emissiveStrength;
    block.materialPbrOptions[0] = material.unlit ? 1.0F : 0.0F;
    block.materialPbrOptions[1] = metallicRoughnessView != VK_NULL_HANDLE ? 1.0F : 0.0F;
    block.materialPbrOptions[2] = occlusionView != VK_NULL_HANDLE ? 1.0F : 0.0F;
    // A cut-out material sets no bit here: it shares the opaque pipeline and is told apart by
    // materialOptions[0].
    materialVariants[m] = (material.doubleSided ? kPipelineDoubleSided : 0u) |
                          (material.alphaMode == AlphaMode::kBlend ? kPipelineBlended : 0u);

    VkDescriptorBufferInfo blockInfo{};
    // The sets all point at the start of the same ring, with a range of one block; the dynamic
    // offset given when a set is bound picks the block for that draw.
    blockInfo.buffer = context.drawBlockRing;
    blockInfo.offset = 0;
    blockInfo.range = sizeof(DrawBlock);
    SamplerCache& samplers = *context.samplers;
    VkDescriptorImageInfo imageInfos[kTextureBindingCount]{};
    // The array position decides the binding, kFirstTextureBinding plus 0 to 4, so this order must
    // match the shaders. A sampler is set beside a default view too, since a combined image
    // sampler descriptor needs both.
    imageInfos[0].sampler = samplers.Get(material.baseColorTexture.sampler);
    imageInfos[0].imageView = baseView != VK_NULL_HANDLE ? baseView : context.whiteTexture;
    imageInfos[1].sampler = samplers.Get(material.normalTexture.sampler);
    imageInfos[1].imageView = normalView != VK_NULL_HANDLE ? normalView : context.flatNormalTexture;
    // Without a texture of its own the emissive slot is not sampled (materialParams.w is 0).
    imageInfos[2].sampler = samplers.Get(material.emissiveTexture.sampler);
    imageInfos[2].imageView = emissiveView != VK_NULL_HANDLE ? emissiveView : context.whiteTexture;
    // White: the factors alone, and no occlusion.
    imageInfos[3].sampler = samplers.Get(material.metallicRoughnessTexture.sampler);
    imageInfos[3].imageView =
        metallicRoughnessView != VK_NULL_HANDLE ? metallicRoughnessView : context.whiteTexture;
    imageInfos[4].sampler = samplers.Get(material.occlusionTexture.sampler);
    imageInfos[4].imageView =
        occlusionView != VK_NULL_HANDLE ? occlusionView : context.whiteTexture;
    for (VkDescriptorImageInfo& info : imageInfos) {
      info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }

    VkWriteDescriptorSet writes[1 + kTextureBindingCount]{};
    for (VkWriteDescriptorSet& write : writes) {
      write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      write.dstSet = out.materialSets[m];
      write.descriptorCount = 1;
    }
    writes[0].dstBinding = kDrawBlockBinding;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    writes[0].pBufferInfo = &blockInfo;
    for (std::uint32_t t = 0; t < kTextureBindingCount; ++t) {
      writes[1 + t].dstBinding = kFirstTextureBinding + t;
      writes[1 + t].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      writes[1 + t].pImageInfo = &imageInfos[t];
    }
    vkUpdateDescriptorSets(device, 1 + kTextureBindingCount, writes, 0, nullptr);
  }

  // Blended primitives after every opaque and cut-out one, so what is behind them is there.
  out.primitives.reserve(data.primitives.size());
  // Two passes keep the file's order within each group: blended A, opaque B, blended C come out as
  // B, A, C.
  for (const bool blended : {false, true}) {
    for (const PrimitiveData& primitive : data.primitives) {
      const std::uint32_t variant = materialVariants[primitive.material] |
                                    (primitive.lines ? kPipelineLines : 0u) |
                                    (primitive.points ? kPipelinePoints : 0u);
      if (primitive.indexCount == 0 || ((variant & kPipelineBlended) != 0) != blended) continue;
      out.primitives.push_back({primitive.firstIndex, primitive.indexCount, primitive.material,
                                variant, primitive.instance, primitive.mirroredFirstIndex});
      // Variant 3 sets bit 3, value 8, so variants have to stay below 32.
      out.variantsUsed |= 1u << variant;
    }
  }
  if (out.primitives.empty()) {
    DestroyModelObject(device, out);
    return Failure(Reason::kModelNoGeometry);
  }
  out.bounds = ComputeBounds(data);
  out.instances = data.instances;
  out.lights = data.lights;
  out.cameras = data.cameras;
  return Success();
}

// Also takes a half-built model, as the failure paths of BuildModelObject pass one. The device
// must have finished with the objects, since they go at once. The descriptor sets need no release
// of their own: they are freed with their pool.
void DestroyModelObject(VkDevice device, ModelObject& model) {
  if (model.descriptorPool != VK_NULL_HANDLE)
    vkDestroyDescriptorPool(device, model.descriptorPool, nullptr);
  for (GpuImage& image : model.images) DestroyImage(device, image);
  DestroyBuffer(device, model.indices);
  DestroyBuffer(device, model.vertices);
  if (model.pose) DestroyBuffer(device, model.pose->slots);
  model = ModelObject{};
}

// Hands over the same handles that DestroyModelObject destroys, for use while frames in flight may
// still draw the model. A Vulkan object added to ModelObject has to be added to both functions.
void RetireModelObject(ModelObject& model, RetireQueues& retire) {
  retire.Retire(model.descriptorPool);
  for (GpuImage& image : model.images) {
    retire.Retire(image.view);
    retire.Retire(image.image);
    retire.Retire(image.memory);
  }
  retire.Retire(model.indices.buffer);
  retire.Retire(model.indices.memory);
  retire.Retire(model.vertices.buffer);
  retire.Retire(model.vertices.memory);
  if (model.pose) {
    retire.Retire(model.pose->slots.buffer);
    retire.Retire(model.pose->slots.memory);
  }
  model = ModelObject{};
}

}  // namespace game::detail
