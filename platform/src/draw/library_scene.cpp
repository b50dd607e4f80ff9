// The public operations of the drawing layer: shaders, models, lights and the camera.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "game/game.h"
#include "log.h"
#include "model_loader.h"
#include "scene_state.h"

namespace game {
namespace {

using detail::LogFailure;
using detail::LogFailureOnce;
using detail::Reason;
using detail::Scene;
using detail::SceneState;

// The drawing layer is usable: StartScene has run (the frame layer starts it only once it is up
// itself, and stops it before it goes down).
bool Up() { return Scene().started; }

// For calls made once or rarely: every refusal gets its line.
int Refuse(const char* operation, Reason reason) {
  LogFailure(operation, reason);
  return -1;
}

// For calls a frame loop makes: the line is written once per (operation, reason).
int RefuseOnce(const char* operation, Reason reason) {
  LogFailureOnce(operation, reason);
  return -1;
}

Handle LoadShader(const char* operation, const char* fileName, detail::ShaderStage stage) {
  if (!Up()) return Refuse(operation, Reason::kNotInitialized);
  if (fileName == nullptr) return Refuse(operation, Reason::kNullFileName);
  SceneState& scene = Scene();
  if (scene.shaders.Count() == scene.shaders.Capacity()) {
    LogFailure(fileName, Reason::kNoRoom, "shader pool");
    return kInvalidHandle;
  }
  detail::ShaderObject loaded;
  if (!detail::LoadShaderFile(scene.gpu, fileName, stage, loaded)) return kInvalidHandle;
  const Handle handle = scene.shaders.Allocate();
  *scene.shaders.Find(handle) = loaded;
  return handle;
}

int SelectShader(const char* operation, Handle shader, detail::ShaderStage stage,
                 Handle& selection) {
  if (!Up()) return Refuse(operation, Reason::kNotInitialized);
  if (shader < 1) {
    selection = kInvalidHandle;
    return 0;
  }
  const detail::ShaderObject* object = Scene().shaders.Find(shader);
  if (object == nullptr) return Refuse(operation, Reason::kBadHandle);
  if (object->stage != stage) {
    LogFailure(operation, Reason::kShaderWrongStage,
               "the handle names a shader of the other stage");
    return -1;
  }
  selection = shader;
  return 0;
}

detail::LightStore* Lights(const char* operation) {
  if (!Up()) {
    LogFailureOnce(operation, Reason::kNotInitialized);
    return nullptr;
  }
  return &Scene().lights;
}

int LightResult(const char* operation, int result, Reason reason, bool perFrame) {
  if (result == 0) return 0;
  return perFrame ? RefuseOnce(operation, reason) : Refuse(operation, reason);
}

Handle Created(const char* operation, Handle handle, Reason reason) {
  if (handle == kInvalidHandle) LogFailure(operation, reason);
  return handle;
}

Handle LoadAndCreateModel(const char* fileName) {
  detail::ModelData data;
  std::string detailText;
  // Textures larger than the device can hold are scaled down while they decode.
  detail::ImageLimits imageLimits;
  const std::uint32_t deviceLimit = Scene().gpu.properties.limits.maxImageDimension2D;
  if (deviceLimit > 0) imageLimits.maxDimension = std::min(imageLimits.maxDimension, deviceLimit);
  Reason reason = detail::LoadModelData(fileName, data, &detailText, imageLimits);
  if (reason != Reason::kNone) {
    LogFailure(fileName, reason, detailText.c_str());
    return kInvalidHandle;
  }
  return detail::CreateModelFromData(fileName, std::move(data));
}

}  // namespace

// --- Shaders ---

Handle LoadVertexShader(const char* fileName) {
  return LoadShader("LoadVertexShader", fileName, detail::ShaderStage::kVertex);
}

Handle LoadPixelShader(const char* fileName) {
  return LoadShader("LoadPixelShader", fileName, detail::ShaderStage::kFragment);
}

int SetUserShaderMode(bool on) {
  if (!Up()) return Refuse("SetUserShaderMode", Reason::kNotInitialized);
  Scene().userShaderMode = on;
  return 0;
}

int SelectVertexShader(Handle shader) {
  return SelectShader("SelectVertexShader", shader, detail::ShaderStage::kVertex,
                      Scene().selectedVertexShader);
}

int SelectPixelShader(Handle shader) {
  return SelectShader("SelectPixelShader", shader, detail::ShaderStage::kFragment,
                      Scene().selectedPixelShader);
}

int DeleteShader(Handle shader) {
  if (!Up()) return Refuse("DeleteShader", Reason::kNotInitialized);
  SceneState& scene = Scene();
  detail::ShaderObject* object = scene.shaders.Find(shader);
  if (object == nullptr) return Refuse("DeleteShader", Reason::kBadHandle);
  scene.pipelines.ForgetModule(object->module, scene.retire);
  scene.retire.Retire(object->module);
  if (scene.selectedVertexShader == shader) scene.selectedVertexShader = kInvalidHandle;
  if (scene.selectedPixelShader == shader) scene.selectedPixelShader = kInvalidHandle;
  scene.shaders.Release(shader);
  return 0;
}

// --- Models ---

Handle LoadModel(const char* fileName) {
  if (!Up()) return Refuse("LoadModel", Reason::kNotInitialized);
  if (fileName == nullptr) return Refuse("LoadModel", Reason::kNullFileName);
  SceneState& scene = Scene();
  if (scene.models.Count() == scene.models.Capacity()) {
    LogFailure(fileName, Reason::kNoRoom, "model pool");
    return kInvalidHandle;
  }
  const Handle handle = LoadAndCreateModel(fileName);
  // Parsing and decoding leave megabytes of freed heap behind (JSON text, decoded images, the
  // vertex arrays, the staging copies); hand them back now rather than keep them resident for
  // the whole run.
  malloc_trim(0);
  return handle;
}

int SetModelRotation(Handle model, float x, float y, float z) {
  if (!Up()) return RefuseOnce("SetModelRotation", Reason::kNotInitialized);
  detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return RefuseOnce("SetModelRotation", Reason::kBadHandle);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    return RefuseOnce("SetModelRotation", Reason::kBadArgument);
  }
  detail::RotationMatrix(x, y, z, object->placement.rotation);
  detail::PlacementMatrix(object->placement, object->world);
  return 0;
}

int SetModelScale(Handle model, Vector scale) {
  if (!Up()) return RefuseOnce("SetModelScale", Reason::kNotInitialized);
  detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return RefuseOnce("SetModelScale", Reason::kBadHandle);
  // A zero scale flattens the model and makes its normals undefined; a negative one mirrors it,
  // which would turn every triangle's winding and so its culling inside out.
  const auto usable = [](float s) { return std::isfinite(s) && s > 0.0F; };
  if (!usable(scale.x) || !usable(scale.y) || !usable(scale.z)) {
    return RefuseOnce("SetModelScale", Reason::kBadArgument);
  }
  object->placement.scale = scale;
  detail::PlacementMatrix(object->placement, object->world);
  return 0;
}

int SetModelPosition(Handle model, Vector position) {
  if (!Up()) return RefuseOnce("SetModelPosition", Reason::kNotInitialized);
  detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return RefuseOnce("SetModelPosition", Reason::kBadHandle);
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
    return RefuseOnce("SetModelPosition", Reason::kBadArgument);
  }
  object->placement.position = position;
  detail::PlacementMatrix(object->placement, object->world);
  return 0;
}

int GetModelBounds(Handle model, Vector* min, Vector* max) {
  if (!Up()) return Refuse("GetModelBounds", Reason::kNotInitialized);
  const detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return Refuse("GetModelBounds", Reason::kBadHandle);
  if (min == nullptr || max == nullptr) return Refuse("GetModelBounds", Reason::kBadArgument);
  *min = object->bounds.min;
  *max = object->bounds.max;
  return 0;
}

int GetModelBoundingSphere(Handle model, Vector* centre, float* radius) {
  if (!Up()) return Refuse("GetModelBoundingSphere", Reason::kNotInitialized);
  const detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return Refuse("GetModelBoundingSphere", Reason::kBadHandle);
  if (centre == nullptr || radius == nullptr) {
    return Refuse("GetModelBoundingSphere", Reason::kBadArgument);
  }
  *centre = object->bounds.centre;
  *radius = object->bounds.radius;
  return 0;
}

int DrawModel(Handle model) {
  if (!Up()) return RefuseOnce("DrawModel", Reason::kNotInitialized);
  SceneState& scene = Scene();
  const detail::ModelObject* object = scene.models.Find(model);
  if (object == nullptr) return RefuseOnce("DrawModel", Reason::kBadHandle);
  const detail::FrameRecording* frame = detail::BeginRecording();
  if (frame == nullptr) return -1;  // nothing can be drawn now (the frame layer says why)
  // Only the variants this model's materials use are built.
  VkPipeline pipelines[detail::kPipelineVariantCount] = {};
  const detail::ShaderObject& vertexShader = detail::CurrentVertexShader(scene);
  const detail::ShaderObject& fragmentShader = detail::CurrentFragmentShader(scene);
  for (std::uint32_t variant = 0; variant < detail::kPipelineVariantCount; ++variant) {
    if ((object->variantsUsed & (1u << variant)) == 0) continue;
    pipelines[variant] = scene.pipelines.Get(vertexShader, fragmentShader, variant);
    if (pipelines[variant] == VK_NULL_HANDLE) {
      return RefuseOnce("DrawModel", Reason::kPipelineFailed);
    }
  }
  const detail::Status drawn =
      detail::RecordModelDraw(*frame, pipelines, scene.pipelines.Layout(), scene.rings,
                              scene.lights, scene.camera, *object);
  if (!drawn.Ok()) return RefuseOnce("DrawModel", drawn.reason);
  return 0;
}

int DeleteModel(Handle model) {
  if (!Up()) return Refuse("DeleteModel", Reason::kNotInitialized);
  SceneState& scene = Scene();
  detail::ModelObject* object = scene.models.Find(model);
  if (object == nullptr) return Refuse("DeleteModel", Reason::kBadHandle);
  detail::RetireModelObject(*object, scene.retire);
  scene.models.Release(model);
  return 0;
}

// --- Lights ---

Handle GetDefaultLight() {
  if (!Up()) return Refuse("GetDefaultLight", Reason::kNotInitialized);
  const SceneState& scene = Scene();
  return scene.lights.Find(scene.defaultLight) != nullptr ? scene.defaultLight : kInvalidHandle;
}

Handle CreateDirectionalLight(Vector direction) {
  detail::LightStore* lights = Lights("CreateDirectionalLight");
  if (lights == nullptr) return kInvalidHandle;
  Reason reason = Reason::kNone;
  const Handle handle = lights->CreateDirectional(direction, &reason);
  return Created("CreateDirectionalLight", handle, reason);
}

Handle CreatePointLight(Vector position, float range, float attenuation0, float attenuation1,
                        float attenuation2) {
  detail::LightStore* lights = Lights("CreatePointLight");
  if (lights == nullptr) return kInvalidHandle;
  Reason reason = Reason::kNone;
  const Handle handle =
      lights->CreatePoint(position, range, attenuation0, attenuation1, attenuation2, &reason);
  return Created("CreatePointLight", handle, reason);
}

Handle CreateSpotLight(Vector position, Vector direction, float outerConeAngle,
                       float innerConeAngle, float range, float attenuation0, float attenuation1,
                       float attenuation2) {
  detail::LightStore* lights = Lights("CreateSpotLight");
  if (lights == nullptr) return kInvalidHandle;
  Reason reason = Reason::kNone;
  const Handle handle =
      lights->CreateSpot(position, direction, outerConeAngle, innerConeAngle, range, attenuation0,
                         attenuation1, attenuation2, &reason);
  return Created("CreateSpotLight", handle, reason);
}

int EnableLight(Handle light, bool enabled) {
  detail::LightStore* lights = Lights("EnableLight");
  if (lights == nullptr) return -1;
  Reason reason = Reason::kNone;
  const int result = lights->Enable(light, enabled, &reason);
  return LightResult("EnableLight", result, reason, false);
}

int SetLightPosition(Handle light, Vector position) {
  detail::LightStore* lights = Lights("SetLightPosition");
  if (lights == nullptr) return -1;
  Reason reason = Reason::kNone;
  const int result = lights->SetPosition(light, position, &reason);
  return LightResult("SetLightPosition", result, reason, true);
}

int SetLightDirection(Handle light, Vector direction) {
  detail::LightStore* lights = Lights("SetLightDirection");
  if (lights == nullptr) return -1;
  Reason reason = Reason::kNone;
  const int result = lights->SetDirection(light, direction, &reason);
  return LightResult("SetLightDirection", result, reason, true);
}

int SetLightDiffuse(Handle light, Color color) {
  detail::LightStore* lights = Lights("SetLightDiffuse");
  if (lights == nullptr) return -1;
  Reason reason = Reason::kNone;
  const int result = lights->SetDiffuse(light, color, &reason);
  return LightResult("SetLightDiffuse", result, reason, true);
}

int SetLightSpecular(Handle light, Color color) {
  detail::LightStore* lights = Lights("SetLightSpecular");
  if (lights == nullptr) return -1;
  Reason reason = Reason::kNone;
  const int result = lights->SetSpecular(light, color, &reason);
  return LightResult("SetLightSpecular", result, reason, true);
}

int SetLightAmbient(Handle light, Color color) {
  detail::LightStore* lights = Lights("SetLightAmbient");
  if (lights == nullptr) return -1;
  Reason reason = Reason::kNone;
  const int result = lights->SetAmbient(light, color, &reason);
  return LightResult("SetLightAmbient", result, reason, true);
}

int DeleteLight(Handle light) {
  detail::LightStore* lights = Lights("DeleteLight");
  if (lights == nullptr) return -1;
  Reason reason = Reason::kNone;
  const int result = lights->Delete(light, &reason);
  return LightResult("DeleteLight", result, reason, false);
}

// --- Camera ---

int PlaceCamera(Vector position, Vector target) {
  if (!Up()) return Refuse("PlaceCamera", Reason::kNotInitialized);
  Reason reason = Reason::kNone;
  if (Scene().camera.Place(position, target, &reason) != 0) {
    LogFailure("PlaceCamera", reason, "position equal to target, or looking straight up or down");
    return -1;
  }
  return 0;
}

// A program that zooms sets the planes every frame, so a refusal is logged once.
int SetCameraNearFar(float nearPlane, float farPlane) {
  if (!Up()) return RefuseOnce("SetCameraNearFar", Reason::kNotInitialized);
  Reason reason = Reason::kNone;
  if (Scene().camera.SetNearFar(nearPlane, farPlane, &reason) != 0) {
    return RefuseOnce("SetCameraNearFar", reason);
  }
  return 0;
}

}  // namespace game

namespace game::detail {

Handle CreateModelFromData(const char* name, const ModelData& data) {
  ModelData copy = data;
  return CreateModelFromData(name, std::move(copy));
}

Handle CreateModelFromData(const char* name, ModelData&& data) {
  SceneState& scene = Scene();
  if (!scene.started) {
    LogFailure(name, Reason::kNotInitialized);
    return kInvalidHandle;
  }
  ModelBuildContext context;
  context.gpu = scene.gpu;
  context.uploader = &scene.uploader;
  context.drawSetLayout = scene.pipelines.DrawSetLayout();
  context.drawBlockRing = scene.rings.DrawBlockRing();
  context.samplers = &scene.samplers;
  context.whiteTexture = scene.whiteTexture.view;
  context.flatNormalTexture = scene.flatNormalTexture.view;
  const Handle handle = scene.models.Allocate();
  if (handle == kInvalidHandle) {
    LogFailure(name, Reason::kNoRoom, "model pool");
    return kInvalidHandle;
  }
  const Reason reason = BuildModelObject(context, data, *scene.models.Find(handle));
  if (reason != Reason::kNone) {
    scene.models.Release(handle);
    LogFailure(name, reason);
    return kInvalidHandle;
  }
  return handle;
}

}  // namespace game::detail
