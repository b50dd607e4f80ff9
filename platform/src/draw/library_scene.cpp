// The public operations of the drawing layer: shaders, models, lights and the camera.

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "game/game.h"
#include "heap.h"
#include "log.h"
#include "model_loader.h"
#include "notes.h"
#include "refusal.h"
#include "scene_state.h"

namespace game {
namespace {

using detail::Reason;
using detail::Refuse;
using detail::RefuseOnce;
using detail::Scene;
using detail::SceneState;
using detail::Status;

// The drawing layer is usable: StartScene has run (the frame layer starts it only once it is up
// itself, and stops it before it goes down).
bool Up() { return Scene().started; }

// Shared by both load functions. The handle is also remembered as the last one of its stage, which
// LoadModel uses to choose the pair it builds ahead.
Handle LoadShader(const char* operation, const char* fileName, detail::ShaderStage stage) {
  if (!Up()) return Refuse(operation, Reason::kNotInitialized);
  if (fileName == nullptr) return Refuse(operation, Reason::kNullFileName);
  SceneState& scene = Scene();
  // Tested before the file is read, so a full pool is refused without the cost of a load.
  if (scene.shaders.Count() == scene.shaders.Capacity()) {
    return Refuse(fileName, Reason::kNoRoom, "shader pool");
  }
  // Loaded into a local first, so a file that fails takes no slot and leaves the last-loaded
  // handles alone.
  detail::ShaderObject loaded;
  const Status status = detail::LoadShaderFile(scene.gpu, fileName, stage, loaded);
  if (!status.Ok()) return Refuse(fileName, status);
  const Handle handle = scene.shaders.Allocate();
  *scene.shaders.Find(handle) = loaded;
  (stage == detail::ShaderStage::kVertex ? scene.lastVertexShader : scene.lastPixelShader) = handle;
  return handle;
}

// Changes the selection only when the handle is acceptable; a bad handle or one of the other stage
// leaves the earlier choice in force. The selection has an effect on drawing only while user
// shader mode is on.
int SelectShader(const char* operation, Handle shader, detail::ShaderStage stage,
                 Handle& selection) {
  if (!Up()) return Refuse(operation, Reason::kNotInitialized);
  // Any value below 1 deselects, which brings the library's own stage back. No issued handle is
  // lost to this: shader handles start at 1 << 28, which is 268435456.
  if (shader < 1) {
    selection = kInvalidHandle;
    return 0;
  }
  const detail::ShaderObject* object = Scene().shaders.Find(shader);
  if (object == nullptr) return Refuse(operation, Reason::kBadHandle);
  if (object->stage != stage) {
    return Refuse(operation, Reason::kShaderWrongStage,
                  "the handle names a shader of the other stage");
  }
  selection = shader;
  return 0;
}

// A null result means the refusal has already been reported, so callers just return their failure
// value. It is logged once because the setters that run every frame come through here too.
detail::LightStore* Lights(const char* operation) {
  if (!Up()) {
    RefuseOnce(operation, Reason::kNotInitialized);
    return nullptr;
  }
  return &Scene().lights;
}

// perFrame is true for the setters a program may call every frame, whose refusals would otherwise
// flood the log; enabling and deleting report each refusal.
int LightResult(const char* operation, const Status& status, bool perFrame) {
  if (status.Ok()) return 0;
  return perFrame ? RefuseOnce(operation, status) : Refuse(operation, status);
}

// The handle counts only when the status is Ok; otherwise the refusal's value is returned in its
// place.
Handle Created(const char* operation, const Status& status, Handle handle) {
  return status.Ok() ? handle : Refuse(operation, status);
}

// A draw without its pipeline. A refused pair's line is written the first time the pair is met
// (the pair is not retried: later draws are refused without a line).
int RefusePipeline(const detail::PipelineLookup& lookup) {
  // A lookup with neither a pipeline nor a refusal means that the cache is full, not that the pair
  // is unsuitable.
  if (lookup.refusal == nullptr) return RefuseOnce("graphics pipeline cache", Reason::kNoRoom);
  if (!lookup.firstRefusal) return -1;
  return Refuse(lookup.refusal->subject, lookup.refusal->status);
}

// Does the work of LoadModel between its checks and its clean-up: reads the file into CPU-side
// data, then has the GPU objects built from it.
Handle LoadAndCreateModel(const char* fileName) {
  detail::ModelData data;
  // Textures larger than the device can hold are scaled down while they decode.
  detail::ImageLimits imageLimits;
  const std::uint32_t deviceLimit = Scene().gpu.properties.limits.maxImageDimension2D;
  // The smaller limit wins: a default of 8192 on a device that holds 4096 would give 4096. A
  // device limit of 0 is ignored, as it would leave no usable size.
  if (deviceLimit > 0) imageLimits.maxDimension = std::min(imageLimits.maxDimension, deviceLimit);
  const Status status = detail::LoadModelData(fileName, data, imageLimits);
  detail::WriteNotes(fileName, data.notes);  // before the load's own line, as they were met
  if (!status.Ok()) return Refuse(fileName, status);
  // The move picks the overload that takes over the data; without it the vertex arrays and decoded
  // images would be copied first.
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

// Leaves the two selections as they are, so switching off and on again returns to the same
// shaders. With the mode on and nothing selected, the library's pair still draws.
int SetUserShaderMode(bool on) {
  if (!Up()) return Refuse("SetUserShaderMode", Reason::kNotInitialized);
  Scene().userShaderMode = on;
  return 0;
}

// Passing the selection by reference needs no started scene; SelectShader writes through it only
// after its own check.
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
  // The order matters: Release resets the object, so its module has to be taken out of the
  // pipeline cache and handed to scene.retire while it can still be read.
  scene.pipelines.ForgetModule(object->module, scene.retire);
  scene.retire.Retire(object->module);
  // A selected shader that is deleted gives way to the library's stage at the next draw.
  if (scene.selectedVertexShader == shader) scene.selectedVertexShader = kInvalidHandle;
  if (scene.selectedPixelShader == shader) scene.selectedPixelShader = kInvalidHandle;
  scene.shaders.Release(shader);
  return 0;
}

// Tests any two loaded shaders without selecting them or building a pipeline, whatever the user
// shader mode is. Each call on a mismatched pair writes its line again, whereas draws report it
// once.
int CheckShaderPair(Handle vertexShader, Handle pixelShader) {
  if (!Up()) return Refuse("CheckShaderPair", Reason::kNotInitialized);
  const SceneState& scene = Scene();
  const detail::ShaderObject* vertex = scene.shaders.Find(vertexShader);
  const detail::ShaderObject* pixel = scene.shaders.Find(pixelShader);
  if (vertex == nullptr || pixel == nullptr) return Refuse("CheckShaderPair", Reason::kBadHandle);
  if (vertex->stage != detail::ShaderStage::kVertex ||
      pixel->stage != detail::ShaderStage::kFragment) {
    return Refuse("CheckShaderPair", Reason::kShaderWrongStage,
                  "the handles name a vertex shader and a pixel shader, in that order");
  }
  // The same check and the same line as the pair's first draw.
  char subject[detail::kPairSubjectBytes];
  // Filled with the reason only when the stages do not fit, and passed on as the detail of the
  // refusal.
  char mismatch[160];
  if (!detail::StagesFit(vertex->interface, pixel->interface, mismatch, sizeof(mismatch))) {
    detail::PairSubject(*vertex, *pixel, subject, sizeof(subject));
    return Refuse(subject, Reason::kShaderStagesMismatch, mismatch);
  }
  return 0;
}

// --- Models ---

Handle LoadModel(const char* fileName) {
  if (!Up()) return Refuse("LoadModel", Reason::kNotInitialized);
  if (fileName == nullptr) return Refuse("LoadModel", Reason::kNullFileName);
  SceneState& scene = Scene();
  // Refused before the prebuild and the parsing start. CreateModelFromData still handles a full
  // pool itself, because it can be called without passing through here.
  if (scene.models.Count() == scene.models.Capacity()) {
    return Refuse(fileName, Reason::kNoRoom, "model pool");
  }
  // The driver translates a pipeline's shaders when it is created: the pair loaded last (the one a
  // program is about to draw with) is built on a worker while the model loads, instead of at the
  // first draw.
  const detail::ShaderObject* vertex = scene.shaders.Find(scene.lastVertexShader);
  const detail::ShaderObject* pixel = scene.shaders.Find(scene.lastPixelShader);
  // Skipped until a shader of each stage has been loaded. A shader deleted since then is not found
  // either, because its handle went stale with the release.
  if (vertex != nullptr && pixel != nullptr) scene.pipelines.StartPrebuild(*vertex, *pixel);
  // The result is held in a variable so that the prebuild is finished and the heap handed back
  // after a failed load as well.
  const Handle handle = LoadAndCreateModel(fileName);
  scene.pipelines.FinishPrebuild();
  // Parsing and decoding leave megabytes of freed heap behind (JSON text, decoded images, the
  // vertex arrays, the staging copies); hand them back now rather than keep them resident for
  // the whole run.
  detail::ReturnFreeHeapPages();
  return handle;
}

// Like the scale and position setters, this checks everything before it writes, so a refused call
// leaves the model where it was.
int SetModelRotation(Handle model, float x, float y, float z) {
  if (!Up()) return RefuseOnce("SetModelRotation", Reason::kNotInitialized);
  detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return RefuseOnce("SetModelRotation", Reason::kBadHandle);
  // One NaN or infinity would spread through the matrix products into the whole world matrix.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    return RefuseOnce("SetModelRotation", Reason::kBadArgument);
  }
  detail::RotationMatrix(x, y, z, object->placement.rotation);
  // The world matrix is derived from the whole placement, so every change to a part of it has to
  // be followed by this call, or the model would be drawn at its old placement.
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
  // Every axis must pass: (2, 0.5, 1) is accepted, (1, 0, 1) and (1, -1, 1) are refused.
  if (!usable(scale.x) || !usable(scale.y) || !usable(scale.z)) {
    return RefuseOnce("SetModelScale", Reason::kBadArgument);
  }
  object->placement.scale = scale;
  detail::PlacementMatrix(object->placement, object->world);
  return 0;
}

// Replaces the position and does not add to it: setting x to 1 and then to 2 leaves the model at
// 2, not 3.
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

// These are the stored bounds, which the placement setters do not touch: a model scaled by 2 still
// reports its unscaled box. A caller that wants world-space bounds has to apply the placement
// itself.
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
  // Both pointers are checked before either is written, so a refused call changes neither output.
  if (centre == nullptr || radius == nullptr) {
    return Refuse("GetModelBoundingSphere", Reason::kBadArgument);
  }
  *centre = object->bounds.centre;
  *radius = object->bounds.radius;
  return 0;
}

// Gets every pipeline the model needs before recording its draw, so a refused shader pair cannot
// leave the model half drawn.
int DrawModel(Handle model) {
  if (!Up()) return RefuseOnce("DrawModel", Reason::kNotInitialized);
  SceneState& scene = Scene();
  const detail::ModelObject* object = scene.models.Find(model);
  if (object == nullptr) return RefuseOnce("DrawModel", Reason::kBadHandle);
  const detail::FrameRecording* frame = scene.frame->BeginRecording();
  if (frame == nullptr) return -1;  // nothing can be drawn now (the frame layer says why)
  // Only the variants this model's materials use are built.
  VkPipeline pipelines[detail::kPipelineVariantCount] = {};
  // The pair is chosen anew at each draw, so a change of mode or selection applies from the next
  // DrawModel call.
  const detail::ShaderPair shaders = detail::CurrentShaderPair(scene);
  // Visits the set bits of the mask only: a model uses one or two of the variants.
  constexpr std::uint32_t kAllVariants = (1u << detail::kPipelineVariantCount) - 1u;
  // Clears the lowest set bit each round: a mask of 3 gives variant 0, becomes 2, gives variant 1
  // and becomes 0. Masking with kAllVariants keeps the index inside the pipelines array.
  for (std::uint32_t left = object->variantsUsed & kAllVariants; left != 0; left &= left - 1u) {
    const auto variant = static_cast<std::uint32_t>(std::countr_zero(left));
    const detail::PipelineLookup lookup =
        scene.pipelines.Get(shaders.vertex, shaders.fragment, variant);
    if (lookup.pipeline == VK_NULL_HANDLE) return RefusePipeline(lookup);
    pipelines[variant] = lookup.pipeline;
  }
  const detail::Status drawn =
      detail::RecordModelDraw(*frame, pipelines, scene.pipelines.Layout(), scene.rings,
                              scene.lights, scene.camera, *object);
  if (!drawn.Ok()) return RefuseOnce("DrawModel", drawn);
  return 0;
}

// The GPU objects go to scene.retire because draws already recorded may still name them. That has
// to come before Release, which resets the slot and drops the handles.
int DeleteModel(Handle model) {
  if (!Up()) return Refuse("DeleteModel", Reason::kNotInitialized);
  SceneState& scene = Scene();
  detail::ModelObject* object = scene.models.Find(model);
  if (object == nullptr) return Refuse("DeleteModel", Reason::kBadHandle);
  detail::RetireModelObject(*object, scene.retire);
  scene.models.Release(model);
  return 0;
}

// --- Model animation ---

int GetModelAnimationCount(Handle model) {
  if (!Up()) return Refuse("GetModelAnimationCount", Reason::kNotInitialized);
  const detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return Refuse("GetModelAnimationCount", Reason::kBadHandle);
  // A model without a pose has no animations, which is an answer of 0 and not a refusal.
  return object->pose ? static_cast<int>(object->pose->rig.animations.size()) : 0;
}

float GetModelAnimationLength(Handle model, int animation) {
  if (!Up()) return static_cast<float>(Refuse("GetModelAnimationLength", Reason::kNotInitialized));
  const detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) {
    return static_cast<float>(Refuse("GetModelAnimationLength", Reason::kBadHandle));
  }
  // Without a pose the count is 0 and every index is refused, so the pose is only dereferenced
  // below when it exists. With 2 animations, 0 and 1 are accepted and 2 is refused.
  const std::size_t count = object->pose ? object->pose->rig.animations.size() : 0;
  if (animation < 0 || static_cast<std::size_t>(animation) >= count) {
    return static_cast<float>(
        Refuse("GetModelAnimationLength", Reason::kBadArgument, "no such animation"));
  }
  return object->pose->rig.animations[static_cast<std::size_t>(animation)].length;
}

// Called every frame by a program that plays an animation, so a refusal is logged once.
int SetModelAnimationTime(Handle model, int animation, float seconds) {
  if (!Up()) return RefuseOnce("SetModelAnimationTime", Reason::kNotInitialized);
  detail::ModelObject* object = Scene().models.Find(model);
  if (object == nullptr) return RefuseOnce("SetModelAnimationTime", Reason::kBadHandle);
  const std::size_t count = object->pose ? object->pose->rig.animations.size() : 0;
  // Besides the real indices, -1 is let through to PoseModelObject. The sign is tested before the
  // cast, because -1 as an unsigned size would look like a huge index.
  if (animation < -1 || (animation >= 0 && static_cast<std::size_t>(animation) >= count) ||
      !std::isfinite(seconds)) {
    return RefuseOnce("SetModelAnimationTime", Reason::kBadArgument);
  }
  // For a model without a pose only -1 gets this far, and the call then succeeds without doing
  // anything.
  if (object->pose) detail::PoseModelObject(*object->pose, animation, seconds);
  return 0;
}

// --- Lights ---

Handle GetDefaultLight() {
  if (!Up()) return Refuse("GetDefaultLight", Reason::kNotInitialized);
  const SceneState& scene = Scene();
  // The default light can be deleted like any other while scene.defaultLight keeps its old handle,
  // so the handle is looked up first. A deleted one gives kInvalidHandle with no log line.
  return scene.lights.Find(scene.defaultLight) != nullptr ? scene.defaultLight : kInvalidHandle;
}

// The three create functions share one shape: the store fills in handle, and Created returns
// either that or the refusal.
Handle CreateDirectionalLight(Vector direction) {
  detail::LightStore* lights = Lights("CreateDirectionalLight");
  if (lights == nullptr) return kInvalidHandle;
  Handle handle = kInvalidHandle;
  const Status status = lights->CreateDirectional(direction, handle);
  return Created("CreateDirectionalLight", status, handle);
}

Handle CreatePointLight(Vector position, float range, float attenuation0, float attenuation1,
                        float attenuation2) {
  detail::LightStore* lights = Lights("CreatePointLight");
  if (lights == nullptr) return kInvalidHandle;
  Handle handle = kInvalidHandle;
  const Status status =
      lights->CreatePoint(position, range, attenuation0, attenuation1, attenuation2, handle);
  return Created("CreatePointLight", status, handle);
}

Handle CreateSpotLight(Vector position, Vector direction, float outerConeAngle,
                       float innerConeAngle, float range, float attenuation0, float attenuation1,
                       float attenuation2) {
  detail::LightStore* lights = Lights("CreateSpotLight");
  if (lights == nullptr) return kInvalidHandle;
  Handle handle = kInvalidHandle;
  const Status status = lights->CreateSpot(position, direction, outerConeAngle, innerConeAngle,
                                           range, attenuation0, attenuation1, attenuation2, handle);
  return Created("CreateSpotLight", status, handle);
}

// Reported at every refusal, unlike the setters below, as switching a light is not treated as
// per-frame work.
int EnableLight(Handle light, bool enabled) {
  detail::LightStore* lights = Lights("EnableLight");
  if (lights == nullptr) return -1;
  return LightResult("EnableLight", lights->Enable(light, enabled), false);
}

int SetLightPosition(Handle light, Vector position) {
  detail::LightStore* lights = Lights("SetLightPosition");
  if (lights == nullptr) return -1;
  return LightResult("SetLightPosition", lights->SetPosition(light, position), true);
}

int SetLightDirection(Handle light, Vector direction) {
  detail::LightStore* lights = Lights("SetLightDirection");
  if (lights == nullptr) return -1;
  return LightResult("SetLightDirection", lights->SetDirection(light, direction), true);
}

int SetLightDiffuse(Handle light, Color color) {
  detail::LightStore* lights = Lights("SetLightDiffuse");
  if (lights == nullptr) return -1;
  return LightResult("SetLightDiffuse", lights->SetDiffuse(light, color), true);
}

int SetLightSpecular(Handle light, Color color) {
  detail::LightStore* lights = Lights("SetLightSpecular");
  if (lights == nullptr) return -1;
  return LightResult("SetLightSpecular", lights->SetSpecular(light, color), true);
}

int SetLightAmbient(Handle light, Color color) {
  detail::LightStore* lights = Lights("SetLightAmbient");
  if (lights == nullptr) return -1;
  return LightResult("SetLightAmbient", lights->SetAmbient(light, color), true);
}

// Accepts the default light too; GetDefaultLight then returns kInvalidHandle.
int DeleteLight(Handle light) {
  detail::LightStore* lights = Lights("DeleteLight");
  if (lights == nullptr) return -1;
  return LightResult("DeleteLight", lights->Delete(light), false);
}

// --- Camera ---

int PlaceCamera(Vector position, Vector target) {
  if (!Up()) return Refuse("PlaceCamera", Reason::kNotInitialized);
  const Status status = Scene().camera.Place(position, target);
  if (!status.Ok()) {
    // Keeps the camera's reason but replaces its detail with wording that speaks of the caller's
    // two arguments.
    return Refuse("PlaceCamera", status.reason,
                  "position equal to target, or looking straight up or down");
  }
  return 0;
}

// A program that zooms sets the planes every frame, so a refusal is logged once.
int SetCameraNearFar(float nearPlane, float farPlane) {
  if (!Up()) return RefuseOnce("SetCameraNearFar", Reason::kNotInitialized);
  const Status status = Scene().camera.SetNearFar(nearPlane, farPlane);
  return status.Ok() ? 0 : RefuseOnce("SetCameraNearFar", status);
}

}  // namespace game

namespace game::detail {

// For callers that want to keep their data: it copies everything and hands the copy to the
// overload below, so the cost is a second set of vertex and image arrays for the length of the
// call.
Handle CreateModelFromData(const char* name, const ModelData& data) {
  ModelData copy = data;
  return CreateModelFromData(name, std::move(copy));
}

// Turns loaded data into a model in the pool and returns its handle, or a refusal under the given
// name. It checks started itself because it can be reached without LoadModel.
Handle CreateModelFromData(const char* name, ModelData&& data) {
  SceneState& scene = Scene();
  if (!scene.started) return Refuse(name, Reason::kNotInitialized);
  // The context only lends what belongs to the scene: the uploader, the samplers and the fallback
  // texture views stay the scene's to destroy, in StopScene.
  ModelBuildContext context;
  context.gpu = scene.gpu;
  context.uploader = &scene.uploader;
  context.drawSetLayout = scene.pipelines.DrawSetLayout();
  context.drawBlockRing = scene.rings.DrawBlockRing();
  context.samplers = &scene.samplers;
  context.whiteTexture = scene.whiteTexture.view;
  context.flatNormalTexture = scene.flatNormalTexture.view;
  // The slot is taken first so that the object is built in place. The pool is a fixed array, so
  // the reference passed to BuildModelObject stays valid throughout.
  const Handle handle = scene.models.Allocate();
  if (handle == kInvalidHandle) return Refuse(name, Reason::kNoRoom, "model pool");
  const Status status = BuildModelObject(context, data, *scene.models.Find(handle));
  // Sampler trouble does not fail the model. Both results are read before the build status is
  // tested, so the warnings appear even when the model itself is then refused.
  if (scene.samplers.TakeNoRoom()) {
    WarnOnce("texture sampler cache (the default sampler stands in)", Reason::kNoRoom);
  }
  const Status samplerFailure = scene.samplers.TakeCreateFailure();
  if (!samplerFailure.Ok()) Warn("texture sampler (the default sampler stands in)", samplerFailure);
  if (!status.Ok()) {
    // Gives the slot back, so failed loads do not use up the pool.
    scene.models.Release(handle);
    return Refuse(name, status);
  }
  return handle;
}

}  // namespace game::detail
