// The drawing layer's side of the seam with the frame layer: start, stop, frame begin, camera
// reset.
#include "library_hooks.h"

#include <library_shaders.h>

#include <iterator>
#include <string>

#include "log.h"
#include "scene_state.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

// The default light the library starts with.
constexpr Vector kDefaultLightDirection{1.0F, -1.0F, 1.0F};
constexpr std::uint8_t kWhitePixel[4] = {255, 255, 255, 255};
constexpr std::uint8_t kFlatNormalPixel[4] = {128, 128, 255, 255};

bool CreateSampler(SceneState& scene) {
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = VK_FILTER_LINEAR;
  info.minFilter = VK_FILTER_LINEAR;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.anisotropyEnable = VK_FALSE;
  info.maxAnisotropy = 1.0F;
  info.minLod = 0.0F;
  info.maxLod = VK_LOD_CLAMP_NONE;
  return GAME_VK_CHECK(vkCreateSampler(scene.gpu.device, &info, nullptr, &scene.sampler));
}

bool CreateFallbackTextures(SceneState& scene) {
  if (!scene.uploader.Begin()) return false;
  if (!scene.uploader.CreateTexture(kWhitePixel, 1, 1, VK_FORMAT_R8G8B8A8_SRGB,
                                    scene.whiteTexture) ||
      !scene.uploader.CreateTexture(kFlatNormalPixel, 1, 1, VK_FORMAT_R8G8B8A8_UNORM,
                                    scene.flatNormalTexture)) {
    scene.uploader.Abandon();
    return false;
  }
  return scene.uploader.Finish();
}

bool StartDevicePart(SceneState& scene) {
  const VkDevice device = scene.gpu.device;
  // The library's own pair goes through the same interface reading as user shaders, so the
  // pair check and the vertex attributes treat every combination alike.
  const ShaderDeviceLimits limits = ShaderLimitsOf(scene.gpu);
  scene.libraryVertexShader.stage = ShaderStage::kVertex;
  scene.libraryFragmentShader.stage = ShaderStage::kFragment;
  std::string detail;
  Reason reason = ReadStageInterface(kLibraryVertexShaderSpirv,
                                     std::size(kLibraryVertexShaderSpirv), ShaderStage::kVertex,
                                     limits, scene.libraryVertexShader.interface, &detail);
  if (reason == Reason::kNone) {
    reason = ReadStageInterface(kLibraryFragmentShaderSpirv, std::size(kLibraryFragmentShaderSpirv),
                                ShaderStage::kFragment, limits,
                                scene.libraryFragmentShader.interface, &detail);
  }
  if (reason != Reason::kNone) {
    LogFailure("library shaders", reason, detail.c_str());
    return false;
  }
  if (!CreateShaderModule(device, kLibraryVertexShaderSpirv, sizeof(kLibraryVertexShaderSpirv),
                          scene.libraryVertexShader.module) ||
      !CreateShaderModule(device, kLibraryFragmentShaderSpirv, sizeof(kLibraryFragmentShaderSpirv),
                          scene.libraryFragmentShader.module)) {
    LogFailure("library shaders", Reason::kVulkanFailed);
    return false;
  }
  if (!scene.uploader.Start(scene.gpu) || !scene.pipelines.Start(scene.gpu) ||
      !scene.rings.Start(scene.gpu, scene.pipelines.FrameSetLayout()) || !CreateSampler(scene) ||
      !CreateFallbackTextures(scene)) {
    LogFailure("drawing layer", Reason::kVulkanFailed, "device objects");
    return false;
  }
  return true;
}

}  // namespace

SceneState& Scene() {
  static SceneState scene;
  return scene;
}

const ShaderObject& CurrentVertexShader(SceneState& scene) {
  if (scene.userShaderMode) {
    const ShaderObject* shader = scene.shaders.Find(scene.selectedVertexShader);
    if (shader != nullptr) return *shader;
  }
  return scene.libraryVertexShader;
}

const ShaderObject& CurrentFragmentShader(SceneState& scene) {
  if (scene.userShaderMode) {
    const ShaderObject* shader = scene.shaders.Find(scene.selectedPixelShader);
    if (shader != nullptr) return *shader;
  }
  return scene.libraryFragmentShader;
}

bool StartScene(const GpuContext& gpu) {
  SceneState& scene = Scene();
  scene.gpu = gpu;
  scene.retire.Start(gpu.device);
  scene.started = true;  // from here on StopScene has something to undo
  if (!StartDevicePart(scene)) return false;

  const VkExtent2D extent = DrawTargetExtent();
  scene.camera.ResetForTarget(extent.width != 0 ? extent.width : 640,
                              extent.height != 0 ? extent.height : 480);
  Reason reason = Reason::kNone;
  scene.defaultLight = scene.lights.CreateDirectional(kDefaultLightDirection, &reason);
  if (scene.defaultLight == kInvalidHandle) {
    LogFailure("default light", reason);
    return false;
  }
  return true;
}

void StopScene() {
  SceneState& scene = Scene();
  if (!scene.started) return;
  const VkDevice device = scene.gpu.device;
  scene.retire.DestroyAll();
  scene.models.ForEach([&](Handle, ModelObject& model) { DestroyModelObject(device, model); });
  scene.models.Clear();
  scene.shaders.ForEach([&](Handle, ShaderObject& shader) {
    if (shader.module != VK_NULL_HANDLE) vkDestroyShaderModule(device, shader.module, nullptr);
  });
  scene.shaders.Clear();
  scene.pipelines.Stop();
  scene.rings.Stop();
  DestroyImage(device, scene.whiteTexture);
  DestroyImage(device, scene.flatNormalTexture);
  if (scene.sampler != VK_NULL_HANDLE) vkDestroySampler(device, scene.sampler, nullptr);
  scene.sampler = VK_NULL_HANDLE;
  scene.uploader.Stop();
  for (ShaderObject* shader : {&scene.libraryVertexShader, &scene.libraryFragmentShader}) {
    if (shader->module != VK_NULL_HANDLE) vkDestroyShaderModule(device, shader->module, nullptr);
    *shader = ShaderObject{};
  }
  scene.retire.Start(VK_NULL_HANDLE);

  scene.lights.Clear();
  scene.camera = Camera{};
  scene.defaultLight = kInvalidHandle;
  scene.userShaderMode = false;
  scene.selectedVertexShader = kInvalidHandle;
  scene.selectedPixelShader = kInvalidHandle;
  scene.gpu = GpuContext{};
  scene.started = false;
}

void OnFrameBegin(std::uint32_t slot) {
  SceneState& scene = Scene();
  if (!scene.started) return;
  scene.retire.OnFrameBegin(slot);
  scene.rings.OnFrameBegin(slot);
}

void ResetCameraForTarget(std::uint32_t width, std::uint32_t height) {
  Scene().camera.ResetForTarget(width, height);
}

}  // namespace game::detail
