// Calls from the device-and-frame layer into the drawing layer (shaders, models, lights, camera,
// pipelines). The drawing layer implements SceneHooks; the frame layer calls it and links nothing
// of the drawing layer. The umbrella (platform/src/library_wiring.cpp) connects the two at
// start-up; a test may connect hooks of its own instead.
#pragma once

#include <cstdint>

#include "gpu_context.h"
#include "status.h"

namespace game::detail {

class SceneHooks {
 public:
  // Start-up, after the device and the draw target exist: create the drawing layer's device
  // objects, the default light and the camera. frame stays valid until StopScene. A failure fails
  // the start-up (StopScene is then called); the frame layer logs its reason.
  virtual Status StartScene(const GpuContext& gpu, FrameSource& frame) = 0;

  // Shut-down (and failed start-up), with the device idle: delete every shader, model and light,
  // destroy the drawing layer's device objects, forget all CPU state. Safe after a partial start.
  virtual void StopScene() = 0;

  // A frame begins recording in this slot; the slot's previous work on the device has completed,
  // so its deferred deletions and per-frame buffers may be reused.
  virtual void OnFrameBegin(std::uint32_t slot) = 0;

  // SelectDrawTarget: reset the camera for a target of this size.
  virtual void ResetCameraForTarget(std::uint32_t width, std::uint32_t height) = 0;

  // The draw target has taken a new size (never 0 x 0): a window resized, SetWindowSize, a
  // swapchain rebuilt. Called when the frame layer rebuilds the target, before the next frame
  // records at that size; the camera follows the target's aspect.
  virtual void OnTargetResized(std::uint32_t width, std::uint32_t height) = 0;

 protected:
  SceneHooks() = default;
  SceneHooks(const SceneHooks&) = default;
  SceneHooks& operator=(const SceneHooks&) = default;
  ~SceneHooks() = default;
};

// The frame layer's: the hooks its start-up calls from now on (nullptr: none, and the start-up
// fails). Called before InitializeLibrary.
void ConnectScene(SceneHooks* hooks);

}  // namespace game::detail
