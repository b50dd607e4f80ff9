// The public start, stop, frame, window and keyboard operations, and the gpu_context.h seam.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core_state.h"
#include "game/game.h"
#include "gpu_context.h"
#include "instance_lock.h"
#include "library_hooks.h"
#include "log.h"
#include "offscreen_target.h"
#include "refusal.h"
#include "running_library.h"
#include "segment_images.h"
#include "shared_memory_target.h"
#include "stop_signals.h"
#include "swapchain.h"
#include "window_sdl.h"
#include "window_settings.h"
#include "x11_connection.h"

namespace game {
namespace detail {
namespace {

constexpr const char* kWindowClass = "D123987X";
constexpr std::uint32_t kMaxWindowExtensions = 8;

// The frame layer's whole mutable state (the window's and the instance lock's own aside).
CoreState g_core;
// Connected before start-up (by the umbrella, or a test): outside g_core, which start-up resets.
SceneHooks* g_sceneHooks = nullptr;

// What the drawing layer is handed at start-up.
class RunningFrame final : public FrameSource {
 public:
  VkExtent2D DrawTargetExtent() const override { return detail::DrawTargetExtent(); }
  const FrameRecording* BeginRecording() override { return detail::BeginRecording(); }
};
RunningFrame g_frameSource;

const char* FormatName(VkFormat format) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_SRGB:
      return "B8G8R8A8_SRGB";
    case VK_FORMAT_R8G8B8A8_SRGB:
      return "R8G8B8A8_SRGB";
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
      return "A8B8G8R8_SRGB_PACK32";
    case VK_FORMAT_D32_SFLOAT:
      return "D32_SFLOAT";
    case VK_FORMAT_X8_D24_UNORM_PACK32:
      return "X8_D24_UNORM_PACK32";
    case VK_FORMAT_D16_UNORM:
      return "D16_UNORM";
    default:
      return "other";
  }
}

// The background colour is given as it should appear; the sRGB target encodes on store, so the
// clear value is its linear equivalent.
float SrgbToLinear(float value) {
  value = std::fmin(std::fmax(value, 0.0f), 1.0f);
  return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

// Releases whatever a start-up made, in reverse order; safe after a partial start.
void TearDown(CoreState& core) {
  if (core.device.gpu.device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(core.device.gpu.device);
    FrameWarnings warnings;
    warnings.Add(ShowUnshownFrame(core));  // the last frame of an unpaced shared-image run
    WriteFrameWarnings(core, warnings);
  }
  if (core.sceneStarted) {
    core.scene->StopScene();
    core.sceneStarted = false;
  }
  if (core.device.gpu.device != VK_NULL_HANDLE) {
    DestroyFrameSlots(core);
    DestroyCaptureBuffer(core.device.gpu.device, &core.capture);
    core.target.reset();
  }
  DestroyDevice(&core.device);
  if (core.windowOpen || !core.diagnostics.headless) CloseWindow();
  core.windowOpen = false;
  ReleaseInstanceLock(&core.lockSocket);
  os::RestoreStopSignals();
  os::RestoreFileSizeSignal();
  core.up = false;
  core.frameBegun = false;
}

// Before anything is logged: a copy refused here must leave the running copy's Log.txt alone,
// so its lines go to standard error only (until the next start-up).
bool TakeInstanceLock(CoreState& core) {
  const Status lock = AcquireInstanceLock(kWindowClass, &core.lockSocket);
  if (lock.Ok()) return true;
  if (lock.reason == Reason::kAlreadyRunning) {
    LogToStandardErrorOnly(true);
    LogFailure("window class D123987X", Reason::kAlreadyRunning);
  } else {
    LogFailure("single-instance lock", lock.reason, lock.detail.c_str());
  }
  return false;
}

Status StartWindow(CoreState& core, DeviceRequest* request, const char** extensions) {
  PrepareWindowEnvironment();
  // From before SDL opens its first connection to the display: a loss at any point of start-up
  // reaches the library rather than Xlib's exit(1).
  WatchXConnections();
  {
    // The loader loads every driver at its first query (for lavapipe, LLVM's relocation), which
    // needs no window: it runs on a worker while SDL's video starts.
    // Joined (jthread) before the window, whose Vulkan flag makes SDL query the loader too: the
    // loader is never entered from two threads at once.
    std::jthread probe;
    try {
      probe = std::jthread([request] { request->loader = QueryLoaderSupport(); });
    } catch (const std::system_error&) {
      // No thread to be had: CreateDevice asks the loader itself.
    }
    GAME_RETURN_IF_FAILED(StartWindowSystem());
  }
  const WindowSettings& asked = RequestedWindow();
  GAME_RETURN_IF_FAILED(OpenWindow(asked.title, static_cast<int>(asked.extent.width),
                                   static_cast<int>(asked.extent.height), core.windowedRequested,
                                   asked.resizable));
  core.windowOpen = true;
  std::uint32_t count = 0;
  GAME_RETURN_IF_FAILED(WindowInstanceExtensions(extensions, kMaxWindowExtensions, &count));
  request->surfaceExtensions = extensions;
  request->surfaceExtensionCount = count;
  request->makeSurface = CreateWindowSurface;
  return Success();
}

VkPresentModeKHR PresentModeAsked(PresentModeRequest request) {
  switch (request) {
    case PresentModeRequest::kMailbox:
      return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentModeRequest::kImmediate:
      return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentModeRequest::kFifo:
      break;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

// A CPU device's swapchain on X11 sends every frame through the X socket; shared-memory images
// of the same window do not. A failure says why this run keeps the swapchain instead.
Status StartSharedImages(CoreState& core, SharedMemoryChoice* choice) {
  GpuContext& gpu = core.device.gpu;
  const PresentPathRequest request = core.diagnostics.presentPath;
  if (request == PresentPathRequest::kSwapchain)
    return Failure(Reason::kWindowFailed, "asked for (LIGHTING_DEMO_PRESENT_PATH)");
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(gpu.physicalDevice, &properties);
  if (request == PresentPathRequest::kAuto &&
      properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) {
    return Failure(Reason::kWindowFailed, "not a CPU device");
  }
  void* display = nullptr;
  unsigned long window = 0;
  if (!WindowX11Handles(&display, &window))
    return Failure(Reason::kWindowFailed, "not an X11 window");
  // The window takes B, G, R, X bytes, which a B8G8R8A8 target gives by a straight copy.
  const VkFormat candidates[] = {VK_FORMAT_B8G8R8A8_SRGB};
  if (FirstSupportedFormat(gpu.physicalDevice, candidates, 1,
                           VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
                               VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) == VK_FORMAT_UNDEFINED) {
    return Failure(Reason::kWindowFailed, "no B8G8R8A8_SRGB colour target");
  }
  VkExtent2D extent = WindowPixelExtent();
  if (extent.width == 0 || extent.height == 0) extent = RequestedWindow().extent;
  const VkFormat chosenBefore = gpu.colorFormat;
  gpu.colorFormat = VK_FORMAT_B8G8R8A8_SRGB;
  const char* notDirect = request == PresentPathRequest::kSharedImagesCopied
                              ? "asked for (LIGHTING_DEMO_PRESENT_PATH)"
                              : SegmentImagesUnsupported(gpu, core.device.hostPointerImport);
  Status status =
      MakeSharedMemoryTarget(gpu, core.slots, display, window, extent, notDirect,
                             PresentModeAsked(core.diagnostics.presentMode), &core.target, choice);
  if (!status.Ok()) gpu.colorFormat = chosenBefore;
  return status;
}

// What frames are drawn into: the shared-memory images or the swapchain of a window, or the
// headless offscreen target; and the capture's buffer when captures are asked for.
Status StartDrawTarget(CoreState& core) {
  GpuContext& gpu = core.device.gpu;
  gpu.depthFormat = ChooseDepthFormat(gpu.physicalDevice);
  if (gpu.depthFormat == VK_FORMAT_UNDEFINED) {
    return Failure(Reason::kNoDevice, "depth buffer: no depth format can be attached");
  }
  if (core.device.surface != VK_NULL_HANDLE) {
    SharedMemoryChoice choice;
    const Status keepSwapchain = StartSharedImages(core, &choice);
    if (keepSwapchain.Ok() && choice.direct) {
      LogLine(
          "present path: shared-memory images (X11 MIT-SHM; the swapchain of a CPU device "
          "would send every frame through the X socket), rendered into them (imported host "
          "memory)");
    } else if (keepSwapchain.Ok()) {
      LogLine(
          "present path: shared-memory images (X11 MIT-SHM; the swapchain of a CPU device "
          "would send every frame through the X socket), copied into them (rendering into "
          "them: %s)",
          choice.copiedBecause.c_str());
    } else {
      LogLine("present path: swapchain (shared-memory images: %s)", keepSwapchain.detail.c_str());
      Status modeNotOffered;
      const Status made =
          MakeSwapchainTarget(gpu, core.device.surface, RequestedWindow().extent,
                              core.diagnostics.presentMode, &core.target, &modeNotOffered);
      if (!modeNotOffered.Ok()) Warn(modeNotOffered.step, modeNotOffered);
      GAME_RETURN_IF_FAILED(made);
    }
  } else {
    gpu.colorFormat = ChooseOffscreenColorFormat(gpu.physicalDevice);
    if (gpu.colorFormat == VK_FORMAT_UNDEFINED) {
      return Failure(Reason::kNoSurfaceFormat, "offscreen target: no 8-bit sRGB colour format");
    }
    const VkExtent2D extent = RequestedWindow().extent;
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(gpu.physicalDevice, &properties);
    const std::uint32_t limit = properties.limits.maxImageDimension2D;
    if (extent.width > limit || extent.height > limit) {
      char detail[96];
      std::snprintf(detail, sizeof detail,
                    "offscreen target: %u x %u is beyond the device's image limit %u", extent.width,
                    extent.height, limit);
      return Failure(Reason::kBadArgument, detail);
    }
    GAME_RETURN_IF_FAILED(MakeOffscreenTarget(gpu, extent, &core.target));
  }
  if (core.diagnostics.captureDir[0] != '\0') {
    VkExtent2D extent = CurrentTargetExtent(core);
    if (extent.width < kDefaultTargetExtent.width) extent.width = kDefaultTargetExtent.width;
    if (extent.height < kDefaultTargetExtent.height) extent.height = kDefaultTargetExtent.height;
    const Status capture = CreateCaptureBuffer(gpu, extent, &core.capture);
    if (!capture.Ok()) {
      return Failure(capture.reason, capture.detail.empty() ? std::string("capture buffer")
                                                            : "capture buffer: " + capture.detail);
    }
  }
  return Success();
}

bool StartUp(CoreState& core) {
  const bool headless = HeadlessRequested();
  if (!headless && core.singleInstance && !TakeInstanceLock(core)) return false;
  RefusedVariables refused;
  core.diagnostics = ReadDiagnostics(&refused);
  // The run goes on without them: a line each, and no failed start-up.
  for (int i = 0; i < refused.count; ++i) {
    Warn(refused.items[i].name, Reason::kBadArgument, refused.items[i].value);
  }
  const VkExtent2D asked = RequestedWindow().extent;
  if (headless) {
    LogLine("start-up: headless (offscreen %u x %u)", asked.width, asked.height);
  } else {
    LogLine("start-up: windowed");
  }
  if (g_sceneHooks == nullptr) {
    LogFailure("scene", Reason::kNotInitialized, "no drawing layer connected");
    return false;
  }
  // With no window to close, SIGINT and SIGTERM end a headless run; SDL turns them into a close
  // request for a window. SIGHUP and SIGQUIT end either kind.
  WatchStopSignals(headless);
  os::IgnoreFileSizeSignal();
  DeviceRequest request;
  const char* extensions[kMaxWindowExtensions] = {};
  if (!headless) {
    const Status window = StartWindow(core, &request, extensions);
    if (!window.Ok()) {
      LogFailure("window", window.reason, window.detail.c_str());
      return false;
    }
  }
  request.discreteProfile = core.diagnostics.discreteProfile;
  const Status device = CreateDevice(request, &core.device);
  if (!device.Ok()) {
    Refuse("Vulkan device", device);
    return false;
  }
  Status status = StartDrawTarget(core);
  if (status.Ok()) status = CreateFrameSlots(core);
  if (!status.Ok()) {
    Refuse("draw target", status);
    return false;
  }
  core.clearColor = VkClearColorValue{{0.0f, 0.0f, 0.0f, 1.0f}};
  core.scene = g_sceneHooks;
  core.announcedExtent = CurrentTargetExtent(core);  // StartScene sets the camera for it
  core.up = true;            // the drawing layer may ask for its frame source while it starts
  core.sceneStarted = true;  // a failed StartScene is undone by StopScene too
  const Status scene = core.scene->StartScene(core.device.gpu, g_frameSource);
  if (!scene.Ok()) {
    Refuse("scene", scene);
    return false;
  }

  const PresentTarget& target = *core.target;
  const bool windowed = target.Windowed();
  core.paced = windowed && target.PresentMode() != VK_PRESENT_MODE_IMMEDIATE_KHR;
  int refreshHz = windowed ? DisplayRefreshHz() : 0;
  core.pacer.Start(refreshHz);
  core.startNanoseconds = MonotonicNanoseconds();
  VkExtent2D extent = CurrentTargetExtent(core);
  if (windowed) {
    LogLine("present mode: %s; %s format: %s; depth format: %s; %u x %u; %s",
            PresentModeName(target.PresentMode()), target.FormatLabel(),
            FormatName(core.device.gpu.colorFormat), FormatName(core.device.gpu.depthFormat),
            extent.width, extent.height, core.paced ? "paced to the display refresh" : "unpaced");
  } else {
    LogLine("present mode: none (offscreen); colour format: %s; depth format: %s; %u x %u",
            FormatName(core.device.gpu.colorFormat), FormatName(core.device.gpu.depthFormat),
            extent.width, extent.height);
  }
  if (core.paced) {
    LogLine("pacing: %d Hz%s", refreshHz > 0 ? refreshHz : 60,
            refreshHz > 0 ? "" : " (refresh rate unknown)");
  }
  return true;
}

}  // namespace

// The window's code reaches its part of the record through this; the rest of the layer is
// handed the record by its callers.
WindowState& WindowRecord() { return g_core.window; }

CoreState& CoreRecord() { return g_core; }

bool IsLibraryUp() { return g_core.up; }

const GpuContext& Gpu() { return g_core.device.gpu; }

VkExtent2D DrawTargetExtent() {
  VkExtent2D extent = CurrentTargetExtent(g_core);
  if (extent.width == 0 || extent.height == 0) return kDefaultTargetExtent;
  return extent;
}

const FrameRecording* BeginRecording() {
  if (!g_core.up) return nullptr;
  if (g_core.frameBegun) return &g_core.recording;  // every draw of the frame after the first
  FrameWarnings warnings;
  const FrameRecording* frame = BeginFrame(g_core, warnings);
  WriteFrameWarnings(g_core, warnings);
  return frame;
}

void ConnectScene(SceneHooks* hooks) { g_sceneHooks = hooks; }

}  // namespace detail

using detail::g_core;

int SetWindowedMode(bool windowed) {
  if (g_core.up) return detail::RefuseOnce("SetWindowedMode", detail::Reason::kBadArgument);
  g_core.windowedRequested = windowed;
  return 0;
}

int InitializeLibrary() {
  if (g_core.up) return 0;
  detail::ForgetLoggedOnce();
  detail::LogToStandardErrorOnly(false);
  const bool windowed = g_core.windowedRequested;  // set before start-up, kept across it
  const bool single = g_core.singleInstance;
  g_core = detail::CoreState{};
  g_core.windowedRequested = windowed;
  g_core.singleInstance = single;
  if (!detail::StartUp(g_core)) {
    detail::TearDown(g_core);
    detail::LogLine("start-up failed");
    if (detail::DisplayLost()) {
      // Lost while starting: the same status as a loss during the run.
      detail::LogLine("exit status %d: the display was lost", detail::kDisplayLostExitStatus);
      detail::LogFlushAndClose();
      std::exit(detail::kDisplayLostExitStatus);
    }
    return -1;
  }
  return 0;
}

int SetSingleInstance(bool single) {
  if (g_core.up) return -1;
  g_core.singleInstance = single;
  return 0;
}

int GetLogLineCount() {
  if (!g_core.up) return -1;
  const std::uint64_t count = detail::LogLinesWritten();
  return count > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(count);
}

int CopyLogLines(int first, char* text, int capacity) {
  if (!g_core.up) return -1;
  if (first < 0 || text == nullptr || capacity < 1) {
    return detail::Refuse("CopyLogLines", detail::Reason::kBadArgument);
  }
  return static_cast<int>(detail::CopyHeldLogLines(static_cast<std::uint64_t>(first), text,
                                                   static_cast<std::size_t>(capacity)));
}

int ShutdownLibrary() {
  if (!g_core.up) return detail::Refuse("ShutdownLibrary", detail::Reason::kNotInitialized);
  std::int64_t elapsed = detail::MonotonicNanoseconds() - g_core.startNanoseconds;
  double seconds = static_cast<double>(elapsed) / 1e9;
  std::uint64_t frames = g_core.presentedFrames;
  detail::TearDown(g_core);
  detail::LogLine("shut-down: %llu frames presented in %.2f s (%.1f frames a second)",
                  static_cast<unsigned long long>(frames), seconds,
                  seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0);
  if (detail::DisplayLost()) {
    // The run did not end by choice: say so in the exit status, now that all is released.
    detail::LogLine("exit status %d: the display was lost", detail::kDisplayLostExitStatus);
    detail::LogFlushAndClose();
    std::exit(detail::kDisplayLostExitStatus);
  }
  return 0;
}

int SelectDrawTarget(Handle target) {
  if (!g_core.up) return detail::RefuseOnce("SelectDrawTarget", detail::Reason::kNotInitialized);
  if (target != kBackBuffer) {
    return detail::RefuseOnce("SelectDrawTarget", detail::Reason::kBadHandle);
  }
  VkExtent2D extent = detail::DrawTargetExtent();
  g_core.scene->ResetCameraForTarget(extent.width, extent.height);
  return 0;
}

int SetBackgroundColor(Color color) {
  if (!g_core.up) return detail::RefuseOnce("SetBackgroundColor", detail::Reason::kNotInitialized);
  g_core.clearColor =
      VkClearColorValue{{detail::SrgbToLinear(color.r), detail::SrgbToLinear(color.g),
                         detail::SrgbToLinear(color.b), std::fmin(std::fmax(color.a, 0.0f), 1.0f)}};
  return 0;
}

int ClearDrawTarget() {
  if (!g_core.up) return detail::RefuseOnce("ClearDrawTarget", detail::Reason::kNotInitialized);
  if (g_core.frameBegun) {
    detail::ClearInFrame(g_core);
  } else {
    // A new frame begins with its attachments cleared to the background colour.
    detail::FrameWarnings warnings;
    detail::BeginFrame(g_core, warnings);
    detail::WriteFrameWarnings(g_core, warnings);
  }
  return 0;
}

int Present() {
  if (!g_core.up) return detail::RefuseOnce("Present", detail::Reason::kNotInitialized);
  detail::FrameWarnings warnings;
  const detail::Status status = detail::PresentFrame(g_core, warnings);
  detail::WriteFrameWarnings(g_core, warnings);
  return status.Ok() ? 0 : detail::RefuseOnce("Present", status);
}

int ProcessMessages() {
  if (!g_core.up) return detail::RefuseOnce("ProcessMessages", detail::Reason::kNotInitialized);
  if (g_core.windowOpen) {
    detail::HandleWindowMessages();
    if (!detail::WindowActive()) {
      detail::FrameWarnings warnings;
      warnings.Add(detail::ShowUnshownFrame(g_core));
      detail::WriteFrameWarnings(g_core, warnings);
    }
    detail::HoldWhileInactive();
    detail::LatchKeyPresses();
    if (detail::WindowCloseRequested()) {
      detail::StopSignalEndsRun();  // names the signal when one ended a hold
      return -1;
    }
  }
  if (detail::StopSignalEndsRun()) return -1;
  const std::uint64_t limit = g_core.diagnostics.frameLimit;
  if (limit != 0 && g_core.presentedFrames >= limit) return -1;
  return 0;
}

int IsKeyDown(Key key) {
  if (!g_core.up) return detail::RefuseOnce("IsKeyDown", detail::Reason::kNotInitialized);
  if (!g_core.windowOpen) return 0;
  return detail::KeyDown(key) ? 1 : 0;
}

}  // namespace game
