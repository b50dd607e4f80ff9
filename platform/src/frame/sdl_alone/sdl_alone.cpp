// The window system's part where SDL is all there is (GAME_WINDOW_SYSTEM=sdl): the functions the
// frame layer calls beside SDL, doing nothing. No display connection is watched (a lost display
// is whatever SDL makes of it), titles are SDL's, and the shared-memory present target is never
// made, so windows present through the swapchain. A port to a window system with more to offer
// starts from this file.
#include "segment_images.h"
#include "shared_memory_target.h"
#include "x11_connection.h"
#include "x11_window.h"

namespace game::detail {

bool WatchXConnections() { return true; }
void KeepXConnectionOrderly(void* /*display*/) {}
void CheckXConnection() {}
void UnwatchXConnection() {}
bool XConnectionLost() { return false; }

bool SdlWindowX11Handles(SDL_Window* /*window*/, void** /*display*/, unsigned long* /*id*/) {
  return false;
}
void SetX11Utf8Title(SDL_Window* /*window*/, const char* /*title*/) {}

const char* SegmentImagesUnsupported(const GpuContext& /*gpu*/, bool /*extensionEnabled*/) {
  return "no shared-memory images in this build";
}

Status MakeSharedMemoryTarget(const GpuContext& /*gpu*/, const FrameSlot* /*slots*/,
                              void* /*sdlDisplay*/, unsigned long /*window*/, VkExtent2D /*extent*/,
                              const char* /*notDirect*/, VkPresentModeKHR /*presentMode*/,
                              std::unique_ptr<PresentTarget>* /*target*/,
                              SharedMemoryChoice* /*choice*/) {
  return Failure(Reason::kWindowFailed, "no shared-memory images in this build");
}

}  // namespace game::detail
