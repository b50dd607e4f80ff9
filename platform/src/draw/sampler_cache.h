// The samplers models use: one VkSampler per distinct glTF sampler setting, made when a model that
// needs it is built and kept until the library stops, so drawing never creates one. The first
// entry, made at start, is the default (trilinear, repeat) and stands in when the cache is full.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

#include "gpu_context.h"
#include "model_data.h"
#include "status.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxSamplers = 32;

class SamplerCache {
 public:
  Status Start(const GpuContext& gpu);  // the default sampler; a failure is cleaned up by Stop
  void Stop();                          // device idle

  // The sampler for these settings, made on first use; the default one when the cache is full
  // (noted for TakeNoRoom) or creating fails. Logs nothing.
  VkSampler Get(const SamplerData& settings);
  // Whether a Get since the last call found the cache full: the model build that asked writes
  // the line (the default sampler stood in; the build goes on).
  bool TakeNoRoom();
  VkSampler Default() const { return entries_[0].sampler; }
  std::uint32_t Count() const { return count_; }  // samplers made since Start, for tests

 private:
  struct Entry {
    SamplerData settings;
    VkSampler sampler = VK_NULL_HANDLE;
  };
  VkSampler Create(const SamplerData& settings);

  GpuContext gpu_{};
  std::array<Entry, kMaxSamplers> entries_{};
  std::uint32_t count_ = 0;
  bool noRoom_ = false;
};

}  // namespace game::detail
