/*
 * Finds a VkSampler by linear search over the settings seen so far and creates one on the first
 * miss. Start has to succeed before Get is of use, because entry 0 is the fallback Get returns
 * when it cannot create. Get reports no error itself: it leaves a flag or a Status in the object,
 * and the two Take methods hand these over and clear them.
 */
#include "sampler_cache.h"

#include "vulkan_check.h"

namespace game::detail {
namespace {

VkSamplerAddressMode AddressMode(TextureWrap wrap) {
  switch (wrap) {
    case TextureWrap::kClampToEdge:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case TextureWrap::kMirroredRepeat:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case TextureWrap::kRepeat:
      // Breaks to the return below, so a value outside the enumerators also ends as repeat.
      break;
  }
  return VK_SAMPLER_ADDRESS_MODE_REPEAT;
}

VkFilter Filter(TextureFilter filter) {
  return filter == TextureFilter::kNearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
}

}  // namespace

Status SamplerCache::Start(const GpuContext& gpu) {
  gpu_ = gpu;
  entries_ = {};
  noRoom_ = false;
  count_ = 0;
  createFailure_ = Success();
  GAME_RETURN_IF_FAILED(Create(SamplerData{}, entries_[0].sampler));
  // Counted only once the sampler exists, so entries below count_ hold finished samplers and Stop
  // skips a default that failed.
  count_ = 1;
  return Success();
}

void SamplerCache::Stop() {
  if (gpu_.device == VK_NULL_HANDLE) return;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].sampler != VK_NULL_HANDLE)
      vkDestroySampler(gpu_.device, entries_[i].sampler, nullptr);
  }
  entries_ = {};
  noRoom_ = false;
  count_ = 0;
  gpu_ = GpuContext{};
}

VkSampler SamplerCache::Get(const SamplerData& settings) {
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].settings == settings) return entries_[i].sampler;
  }
  if (count_ == kMaxSamplers) {
    noRoom_ = true;
    return Default();
  }
  VkSampler sampler = VK_NULL_HANDLE;
  const Status created = Create(settings, sampler);
  // A failed setting gets no entry, so the next Get with it tries again. Only the first failure is
  // kept until TakeCreateFailure clears it.
  if (!created.Ok()) {
    if (createFailure_.Ok()) createFailure_ = created;
    return Default();
  }
  entries_[count_].settings = settings;
  entries_[count_].sampler = sampler;
  ++count_;
  return sampler;
}

Status SamplerCache::TakeCreateFailure() {
  Status failure = createFailure_;
  createFailure_ = Success();
  return failure;
}

bool SamplerCache::TakeNoRoom() {
  const bool noRoom = noRoom_;
  noRoom_ = false;
  return noRoom;
}

Status SamplerCache::Create(const SamplerData& settings, VkSampler& out) {
  out = VK_NULL_HANDLE;
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = Filter(settings.magFilter);
  info.minFilter = Filter(settings.minFilter);
  info.mipmapMode =
      settings.mipmaps == MipmapMode::kNearest || settings.mipmaps == MipmapMode::kNone
          ? VK_SAMPLER_MIPMAP_MODE_NEAREST
          : VK_SAMPLER_MIPMAP_MODE_LINEAR;
  info.addressModeU = AddressMode(settings.wrapS);
  info.addressModeV = AddressMode(settings.wrapT);
  // The settings carry no third wrap mode; W matters only to 3D images.
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.anisotropyEnable = VK_FALSE;
  info.maxAnisotropy = 1.0F;
  info.minLod = 0.0F;
  // Without mipmaps only the top level is read; 0.25 keeps the choice between the minifying
  // and the magnifying filter, which a maximum of 0 would not.
  info.maxLod = settings.mipmaps == MipmapMode::kNone ? 0.25F : VK_LOD_CLAMP_NONE;
  GAME_VK_CREATE_OR_RETURN(vkCreateSampler(gpu_.device, &info, nullptr, &out), out);
  return Success();
}

}  // namespace game::detail
