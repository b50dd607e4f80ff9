// The running library as the frame layer sees it: its "up" flag, the device and the frame being
// recorded. The drawing layer reaches the same through the FrameSource it is handed at start-up
// (gpu_context.h); tests call these.
#pragma once

#include <vulkan/vulkan.h>

#include "gpu_context.h"

namespace game::detail {

bool IsLibraryUp();             // between a successful InitializeLibrary and ShutdownLibrary
const GpuContext& Gpu();        // only while the library is up
VkExtent2D DrawTargetExtent();  // the back buffer's size (640 x 480 unless it was changed)

// FrameSource::BeginRecording of the running library; nullptr while it is down.
const FrameRecording* BeginRecording();

}  // namespace game::detail
