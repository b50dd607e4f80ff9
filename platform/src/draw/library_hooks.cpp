// The drawing layer's side of the seam with the frame layer: start, stop, frame begin, camera
// reset, target resized.
#include <library_shaders.h>

#include <iterator>
#include <string>

#include "drawing_layer.h"
#include "log.h"
#include "scene_state.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

// The default light the library starts with.
constexpr Vector kDefaultLightDirection{1.0F, -1.0F, 1.0F};

// The drawing layer's whole mutable state; `started` is its "up" flag.
SceneState g_scene;
// Each 255 reads as 1.0, so multiplying a colour by this texel leaves it unchanged.
constexpr std::uint8_t kWhitePixel[4] = {255, 255, 255, 255};
// As UNORM, 128 reads as about 0.502, and the usual v * 2 - 1 decode gives about 0.004, so this
// texel means a normal of nearly (0, 0, 1).
constexpr std::uint8_t kFlatNormalPixel[4] = {128, 128, 255, 255};

Status CreateFallbackTextures(SceneState& scene) {
  GAME_RETURN_IF_FAILED(scene.uploader.Begin());
  Status status =
      scene.uploader.CreateTexture(kWhitePixel, 1, 1, VK_FORMAT_R8G8B8A8_SRGB, scene.whiteTexture);
  if (status.Ok()) {
    status = scene.uploader.CreateTexture(kFlatNormalPixel, 1, 1, VK_FORMAT_R8G8B8A8_UNORM,
                                          scene.flatNormalTexture);
  }
  if (!status.Ok()) {
    scene.uploader.Abandon();
    return status;
  }
  return scene.uploader.Finish();
}

Status StartDevicePart(SceneState& scene) {
  const VkDevice device = scene.gpu.device;
  // The library's own pair goes through the same interface reading as user shaders, so the
  // pair check and the vertex attributes treat every combination alike.
  const ShaderDeviceLimits limits = ShaderLimitsOf(scene.gpu);
  scene.libraryVertexShader.stage = ShaderStage::kVertex;
  scene.libraryFragmentShader.stage = ShaderStage::kFragment;
  scene.libraryBasicFragmentShader.stage = ShaderStage::kFragment;
  scene.libraryBasicVertexShader.stage = ShaderStage::kVertex;
  SetShaderName(scene.libraryVertexShader, "library vertex shader");
  SetShaderName(scene.libraryFragmentShader, "library pixel shader");
  SetShaderName(scene.libraryBasicFragmentShader, "library basic pixel shader");
  SetShaderName(scene.libraryBasicVertexShader, "library basic vertex shader");
  struct LibraryShader {
    const std::uint32_t* words;
    std::size_t wordCount;
    ShaderObject& shader;
  };
  const LibraryShader libraryShaders[] = {
      {kLibraryVertexShaderSpirv, std::size(kLibraryVertexShaderSpirv), scene.libraryVertexShader},
      {kLibraryFragmentShaderSpirv, std::size(kLibraryFragmentShaderSpirv),
       scene.libraryFragmentShader},
      {kLibraryBasicFragmentShaderSpirv, std::size(kLibraryBasicFragmentShaderSpirv),
       scene.libraryBasicFragmentShader},
      {kLibraryBasicVertexShaderSpirv, std::size(kLibraryBasicVertexShaderSpirv),
       scene.libraryBasicVertexShader}};
  for (const LibraryShader& library : libraryShaders) {
    const Status status = ReadStageInterface(library.words, library.wordCount, library.shader.stage,
                                             limits, library.shader.interface);
    if (!status.Ok()) return Failure(status.reason, "library shaders: " + status.detail);
  }
  for (const LibraryShader& library : libraryShaders) {
    GAME_RETURN_IF_FAILED(CreateShaderModule(
        device, library.words, library.wordCount * sizeof(std::uint32_t), library.shader.module));
  }
  GAME_RETURN_IF_FAILED(scene.uploader.Start(scene.gpu));
  GAME_RETURN_IF_FAILED(scene.pipelines.Start(scene.gpu));
  GAME_RETURN_IF_FAILED(scene.rings.Start(scene.gpu, scene.pipelines.FrameSetLayout()));
  GAME_RETURN_IF_FAILED(scene.samplers.Start(scene.gpu));
  return CreateFallbackTextures(scene);
}

}  // namespace

SceneState& Scene() { return g_scene; }

namespace {

// How well a pair meets: refused by the pair check, fitting with vertex outputs left unread
// (valid, but the validation layer notes each as a performance warning), or meeting exactly.
enum class PairFit { kRefused, kOutputsUnread, kExact };

PairFit FitOf(const ShaderObject& vertex, const ShaderObject& pixel) {
  if (!StagesFit(vertex.interface, pixel.interface, nullptr, 0)) return PairFit::kRefused;
  return EveryOutputRead(vertex.interface, pixel.interface) ? PairFit::kExact
                                                            : PairFit::kOutputsUnread;
}

// The library's stage beside a user's other stage: of its full and basic forms (which differ only
// in locations 5 and 6: vertex colour, second set), the one that meets the user's stage best, the
// full form on a tie; when neither fits, the full form, which the pair check refuses with its line.
const ShaderObject& LibraryStageBeside(const ShaderObject& full, const ShaderObject& basic,
                                       const ShaderObject& user) {
  const bool userIsVertex = user.stage == ShaderStage::kVertex;
  const auto fit = [&](const ShaderObject& library) {
    return userIsVertex ? FitOf(user, library) : FitOf(library, user);
  };
  return fit(basic) > fit(full) ? basic : full;
}

// Gives nullptr when user mode is off, when nothing is selected and when the handle is no longer
// live; callers then fall back to a library stage.
const ShaderObject* SelectedUserShader(SceneState& scene, Handle selected) {
  return scene.userShaderMode ? scene.shaders.Find(selected) : nullptr;
}

}  // namespace

ShaderPair CurrentShaderPair(SceneState& scene) {
  const ShaderObject* vertex = SelectedUserShader(scene, scene.selectedVertexShader);
  const ShaderObject* fragment = SelectedUserShader(scene, scene.selectedPixelShader);
  if (vertex == nullptr && fragment == nullptr) {
    return {scene.libraryVertexShader, scene.libraryFragmentShader};  // the library's, in full
  }
  if (vertex == nullptr) {
    return {
        LibraryStageBeside(scene.libraryVertexShader, scene.libraryBasicVertexShader, *fragment),
        *fragment};
  }
  if (fragment == nullptr) {
    return {*vertex, LibraryStageBeside(scene.libraryFragmentShader,
                                        scene.libraryBasicFragmentShader, *vertex)};
  }
  return {*vertex, *fragment};
}

namespace {

Status StartScene(const GpuContext& gpu, FrameSource& frame) {
  SceneState& scene = Scene();
  scene.gpu = gpu;
  scene.frame = &frame;
  scene.retire.Start(gpu.device);
  scene.started = true;  // from here on StopScene has something to undo
  GAME_RETURN_IF_FAILED(StartDevicePart(scene));

  const VkExtent2D extent = frame.DrawTargetExtent();
  scene.camera.ResetForTarget(extent.width != 0 ? extent.width : 640,
                              extent.height != 0 ? extent.height : 480);
  const Status status = scene.lights.CreateDirectional(kDefaultLightDirection, scene.defaultLight);
  if (!status.Ok()) return Failure(status.reason, "default light");
  return Success();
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
  scene.samplers.Stop();
  scene.uploader.Stop();
  for (ShaderObject* shader :
       {&scene.libraryVertexShader, &scene.libraryFragmentShader, &scene.libraryBasicFragmentShader,
        &scene.libraryBasicVertexShader}) {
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
  scene.frame = nullptr;
  scene.started = false;
}

void OnFrameBegin(std::uint32_t slot) {
  SceneState& scene = Scene();
  if (!scene.started) return;
  scene.retire.OnFrameBegin(slot);
  scene.rings.OnFrameBegin(slot);
}

// Needs no `started` check because it touches only the camera, which StartScene sets up again from
// the draw target.
void ResetCameraForTarget(std::uint32_t width, std::uint32_t height) {
  Scene().camera.ResetForTarget(width, height);
}

void OnTargetResized(std::uint32_t width, std::uint32_t height) {
  SceneState& scene = Scene();
  if (scene.started) scene.camera.FollowTarget(width, height);
}

class DrawingLayerHooks final : public SceneHooks {
 public:
  Status StartScene(const GpuContext& gpu, FrameSource& frame) override {
    return detail::StartScene(gpu, frame);
  }
  void StopScene() override { detail::StopScene(); }
  void OnFrameBegin(std::uint32_t slot) override { detail::OnFrameBegin(slot); }
  void ResetCameraForTarget(std::uint32_t width, std::uint32_t height) override {
    detail::ResetCameraForTarget(width, height);
  }
  void OnTargetResized(std::uint32_t width, std::uint32_t height) override {
    detail::OnTargetResized(width, height);
  }
};

}  // namespace

SceneHooks& DrawingLayer() {
  static DrawingLayerHooks hooks;
  return hooks;
}

}  // namespace game::detail
