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
  // (noted for TakeNoRoom) or creating fails (noted for TakeCreateFailure). Logs nothing.
  VkSampler Get(const SamplerData& settings);
  // Whether a Get since the last call found the cache full: the model build that asked writes
  // the line (the default sampler stood in; the build goes on).
  bool TakeNoRoom();
  // The first failed creation of a Get since the last call (the failed call and its result), for
  // the same line; success when none failed.
  Status TakeCreateFailure();
  VkSampler Default() const { return entries_[0].sampler; }
  std::uint32_t Count() const { return count_; }  // the samplers it holds, the default's included

 private:
  struct Entry {
    SamplerData settings;
    VkSampler sampler = VK_NULL_HANDLE;
  };
  Status Create(const SamplerData& settings, VkSampler& out);

  GpuContext gpu_{};
  std::array<Entry, kMaxSamplers> entries_{};
  std::uint32_t count_ = 0;
  bool noRoom_ = false;
  Status createFailure_;
};

}  // namespace game::detail
