// Everything the drawing layer holds while the library is up: one instance, owned by
// library_hooks.cpp, used by the public functions in library_scene.cpp.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "camera.h"
#include "gpu_buffers.h"
#include "gpu_context.h"
#include "handle_pool.h"
#include "lights.h"
#include "model_data.h"
#include "model_objects.h"
#include "pipelines.h"
#include "renderer.h"
#include "retire_queue.h"
#include "sampler_cache.h"
#include "shader_objects.h"

namespace game::detail {

inline constexpr std::uint32_t kMaxShaders = 64;
inline constexpr std::uint32_t kMaxModels = 256;

struct SceneState {
  bool started = false;
  GpuContext gpu{};
  FrameSource* frame = nullptr;  // the frame layer, from StartScene to StopScene

  LightStore lights;
  Camera camera;
  Handle defaultLight = kInvalidHandle;

  HandlePool<ShaderObject, kMaxShaders> shaders{HandleKind::kShader};
  HandlePool<ModelObject, kMaxModels> models{HandleKind::kModel};
  bool userShaderMode = false;
  Handle selectedVertexShader = kInvalidHandle;
  Handle selectedPixelShader = kInvalidHandle;
  Handle lastVertexShader = kInvalidHandle;  // the latest loaded of each stage: the pair a model
  Handle lastPixelShader = kInvalidHandle;   // load builds the pipeline of meanwhile

  ShaderObject libraryVertexShader;
  ShaderObject libraryFragmentShader;
  ShaderObject libraryBasicFragmentShader;  // for vertex shaders that write locations 0 to 4 only
  ShaderObject libraryBasicVertexShader;    // for pixel shaders that read locations 0 to 4 only
  Uploader uploader;
  RetireQueues retire;
  Pipelines pipelines;
  FrameRings rings;
  SamplerCache samplers;
  GpuImage whiteTexture;
  GpuImage flatNormalTexture;
};

SceneState& Scene();

// The pair the next draw uses: each stage the selected user stage when user-shader mode is on and
// the stage is selected, the library's own otherwise; beside a user stage, the library's is the
// form (full, or basic: locations 0 to 4 only) that meets it best.
struct ShaderPair {
  const ShaderObject& vertex;
  const ShaderObject& fragment;
};
ShaderPair CurrentShaderPair(SceneState& scene);

// Uploads a model already in memory (LoadModel's second half; tests build models this way).
// Its handle, or -1 with one log line naming `name`. The moved-from form frees each image's
// pixels as soon as they are staged; the other uploads a copy.
Handle CreateModelFromData(const char* name, ModelData&& data);
Handle CreateModelFromData(const char* name, const ModelData& data);

}  // namespace game::detail
