// Stand-in for the drawing layer until it lands: the frame layer links and runs without it.
#include "library_hooks.h"

namespace game::detail {

bool StartScene(const GpuContext&) { return true; }
void StopScene() {}
void OnFrameBegin(std::uint32_t) {}
void ResetCameraForTarget(std::uint32_t, std::uint32_t) {}

}  // namespace game::detail
