// Diagnostics for tests, benchmarks and machines without a display, read from the environment
// once at start-up. Every one is inert when unset; the demo itself takes no options.
//   LIGHTING_DEMO_HEADLESS=1          no window: render into an offscreen image (640 x 480, or
//                                     the size SetWindowSize asks)
//   LIGHTING_DEMO_FRAMES=N            after the N-th present (N >= 1), ProcessMessages
//                                     reports closed
//   LIGHTING_DEMO_CAPTURE=DIR         write the presented frames listed in
//   LIGHTING_DEMO_CAPTURE_FRAMES=1,79 as DIR/frame-0001.png, DIR/frame-0079.png
//   LIGHTING_DEMO_PRESENT_MODE=fifo|mailbox|immediate
//   LIGHTING_DEMO_PRESENT_PATH=swapchain|shared-memory   windowed: force a present path (unset:
//                                     shared-memory images for a CPU device on X11, else swapchain)
//   LIGHTING_DEMO_DEVICE_PROFILE=discrete   take the paths a discrete GPU takes: no memory both
//                                     device-local and host-visible (vk/memory.h), optimal-tiled
//                                     textures through staging copies, no
//                                     VK_EXT_external_memory_host
#pragma once

#include <cstdint>

namespace game::detail {

enum class PresentModeRequest { kFifo, kMailbox, kImmediate };
// kSharedImagesCopied: shared-memory images filled by a copy, never rendered into directly.
enum class PresentPathRequest { kAuto, kSwapchain, kSharedImages, kSharedImagesCopied };

inline constexpr int kMaxCaptureFrames = 64;
inline constexpr int kMaxCaptureDirLength = 1024;

struct Diagnostics {
  bool headless = false;
  std::uint64_t frameLimit = 0;  // 0: no limit
  char captureDir[kMaxCaptureDirLength] = {};
  std::uint64_t captureFrames[kMaxCaptureFrames] = {};  // 1-based presented-frame numbers
  int captureFrameCount = 0;
  PresentModeRequest presentMode = PresentModeRequest::kFifo;
  bool presentModeUnknown = false;  // a value that names no mode (logged at start-up)
  PresentPathRequest presentPath = PresentPathRequest::kAuto;
  bool discreteProfile = false;  // LIGHTING_DEMO_DEVICE_PROFILE=discrete
};

// A variable whose value was ignored: its name and the value (or what was wrong with it). Both
// stay valid while the environment is left alone.
struct RefusedVariable {
  const char* name = nullptr;  // a string literal
  const char* value = nullptr;
};
inline constexpr int kDiagnosticVariables = 6;  // the variables above that can be refused
struct RefusedVariables {
  RefusedVariable items[kDiagnosticVariables];
  int count = 0;
};

// Reads the variables above. Malformed values (and a frame limit of 0) are ignored, each listed
// in refused, in the order read; the start-up writes their lines. Logs nothing.
Diagnostics ReadDiagnostics(RefusedVariables* refused);

// LIGHTING_DEMO_HEADLESS alone, read without logging (before the single-instance lock is taken).
bool HeadlessRequested();

// Parses "1,79,157" into frames; false (and no frames) on anything but positive numbers and commas.
bool ParseFrameList(const char* text, std::uint64_t* frames, int capacity, int* count);

bool WantsCapture(const Diagnostics& diagnostics, std::uint64_t presentedFrame);

}  // namespace game::detail
