// Stage pairs near the demo's (see stage_pair_mutator.h) through the guard and, when the guard
// and the pair check accept them, through the library's pipeline creation on a real device with
// the validation layer on. A validation message or a crash for an accepted pair is a finding:
// the guard let through something the driver should never see.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "log.h"
#include "pipelines.h"
#include "shader_guard.h"
#include "shader_objects.h"
#include "stage_pair.h"
#include "stage_pair_mutator.h"
#include "validation.h"

namespace {

using game::detail::ShaderObject;
using game::detail::ShaderStage;

// How far inputs got, printed at exit so that a run shows the driver was reached at all.
struct Reach {
  unsigned long pairs = 0;
  unsigned long vertexAccepted = 0;
  unsigned long bothAccepted = 0;
  unsigned long pipelinesBuilt = 0;
};
Reach reach;

void PrintReach() {
  std::fprintf(stderr,
               "fuzz_stage_interface: %lu pairs, vertex stage accepted %lu, both stages %lu, "
               "pipelines built %lu (the rest refused by the pair check)\n",
               reach.pairs, reach.vertexAccepted, reach.bothAccepted, reach.pipelinesBuilt);
}

game::detail::Device& TheDevice() {
  static game::detail::Device device;
  return device;
}

bool LoadStage(const std::uint8_t* bytes, std::size_t size, ShaderStage stage,
               ShaderObject& shader) {
  const game::detail::GpuContext& gpu = TheDevice().gpu;
  shader = ShaderObject{};
  shader.stage = stage;
  const game::detail::Status status = game::detail::CheckShaderBinary(
      bytes, size, stage, game::detail::ShaderLimitsOf(gpu), &shader.interface);
  if (!status.Ok()) {
    // FUZZ_STAGE_VERBOSE=1 shows why each stage was refused, to tune the mutator.
    if (std::getenv("FUZZ_STAGE_VERBOSE") != nullptr) {
      std::fprintf(stderr, "refused %s stage: %s: %s\n",
                   stage == ShaderStage::kVertex ? "vertex" : "pixel",
                   game::detail::ReasonName(status.reason), status.detail.c_str());
    }
    return false;
  }
  std::vector<std::uint32_t> words(size / 4);
  std::memcpy(words.data(), bytes, size);
  if (!game::detail::CreateShaderModule(gpu.device, words.data(), size, shader.module).Ok()) {
    std::fprintf(stderr, "vkCreateShaderModule failed for a guarded module\n");
    std::abort();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The layer is the oracle: without it the target would test nothing.
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 0);
  game::detail::Device& device = TheDevice();
  if (!game::detail::CreateDevice(game::detail::DeviceRequest{}, &device).Ok() ||
      device.messenger == VK_NULL_HANDLE) {
    std::fprintf(stderr, "fuzz_stage_interface: no Vulkan device with the validation layer\n");
    std::exit(1);
  }
  std::atexit(PrintReach);
  device.gpu.colorFormat = VK_FORMAT_B8G8R8A8_SRGB;
  const VkFormat depthCandidates[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT,
                                      VK_FORMAT_D16_UNORM};
  device.gpu.depthFormat =
      game::detail::FirstSupportedFormat(device.gpu.physicalDevice, depthCandidates, 3,
                                         VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  return game::fuzz::MutateStagePair(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  game::fuzz::StagePair pair;
  if (!game::fuzz::SplitStagePair(data, size, pair)) return 0;
  const game::detail::GpuContext& gpu = TheDevice().gpu;
  // Counted from before the modules are made: the layer checks capabilities there.
  const std::uint32_t before = game::detail::ValidationMessageCount();
  ShaderObject vertex;
  ShaderObject pixel;
  const bool vertexLoaded = LoadStage(pair.vertex, pair.vertexSize, ShaderStage::kVertex, vertex);
  const bool pixelLoaded =
      vertexLoaded && LoadStage(pair.pixel, pair.pixelSize, ShaderStage::kFragment, pixel);
  ++reach.pairs;
  if (vertexLoaded) ++reach.vertexAccepted;
  if (vertexLoaded && pixelLoaded) {
    ++reach.bothAccepted;
    game::detail::Pipelines pipelines;
    if (!pipelines.Start(gpu).Ok()) std::abort();
    if (pipelines.Get(vertex, pixel).pipeline != VK_NULL_HANDLE) ++reach.pipelinesBuilt;
    pipelines.Stop();
  }
  if (game::detail::ValidationMessageCount() != before) {
    std::fprintf(stderr, "validation layer message for a module or pair the guard accepted\n");
    std::abort();
  }
  if (vertex.module != VK_NULL_HANDLE) vkDestroyShaderModule(gpu.device, vertex.module, nullptr);
  if (pixel.module != VK_NULL_HANDLE) vkDestroyShaderModule(gpu.device, pixel.module, nullptr);
  return 0;
}
