// Calls from the device-and-frame layer into the drawing layer (shaders, models, lights, camera,
// pipelines). The drawing layer implements them.
#pragma once

#include <cstdint>

#include "gpu_context.h"

namespace game::detail {

// Start-up, after the device and the draw target exist: create the drawing layer's device
// objects, the default light and the camera. false fails the start-up (StopScene is then called).
bool StartScene(const GpuContext& gpu);

// Shut-down (and failed start-up), with the device idle: delete every shader, model and light,
// destroy the drawing layer's device objects, forget all CPU state. Safe after a partial start.
void StopScene();

// A frame begins recording in this slot; the slot's previous work on the device has completed,
// so its deferred deletions and per-frame buffers may be reused.
void OnFrameBegin(std::uint32_t slot);

// SelectDrawTarget: reset the camera for a target of this size.
void ResetCameraForTarget(std::uint32_t width, std::uint32_t height);

}  // namespace game::detail
