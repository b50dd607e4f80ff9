#include "window_sdl.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "environment.h"
#include "files.h"
#include "stop_signals.h"
#include "x11_connection.h"
#include "x11_window.h"

namespace game::detail {
namespace {

// The window's part of the frame layer's record.
WindowState& g_window = WindowRecord();

Key KeyOfScancode(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    return static_cast<Key>(static_cast<int>(Key::kA) + (code - SDL_SCANCODE_A));
  }
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
    return static_cast<Key>(static_cast<int>(Key::k1) + (code - SDL_SCANCODE_1));
  }
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
    return static_cast<Key>(static_cast<int>(Key::kF1) + (code - SDL_SCANCODE_F1));
  }
  // clang-format off
  switch (code) {
    case SDL_SCANCODE_0: return Key::k0;
    case SDL_SCANCODE_ESCAPE: return Key::kEscape;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Key::kEnter;
    case SDL_SCANCODE_SPACE: return Key::kSpace;
    case SDL_SCANCODE_TAB: return Key::kTab;
    case SDL_SCANCODE_BACKSPACE: return Key::kBackspace;
    case SDL_SCANCODE_INSERT: return Key::kInsert;
    case SDL_SCANCODE_DELETE: return Key::kDelete;
    case SDL_SCANCODE_HOME: return Key::kHome;
    case SDL_SCANCODE_END: return Key::kEnd;
    case SDL_SCANCODE_PAGEUP: return Key::kPageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::kPageDown;
    case SDL_SCANCODE_LEFT: return Key::kLeft;
    case SDL_SCANCODE_RIGHT: return Key::kRight;
    case SDL_SCANCODE_UP: return Key::kUp;
    case SDL_SCANCODE_DOWN: return Key::kDown;
    case SDL_SCANCODE_LSHIFT: return Key::kLeftShift;
    case SDL_SCANCODE_RSHIFT: return Key::kRightShift;
    case SDL_SCANCODE_LCTRL: return Key::kLeftControl;
    case SDL_SCANCODE_RCTRL: return Key::kRightControl;
    case SDL_SCANCODE_LALT: return Key::kLeftAlt;
    case SDL_SCANCODE_RALT: return Key::kRightAlt;
    case SDL_SCANCODE_MINUS: return Key::kMinus;
    case SDL_SCANCODE_EQUALS: return Key::kEquals;
    case SDL_SCANCODE_KP_MINUS: return Key::kKeypadMinus;
    case SDL_SCANCODE_KP_PLUS: return Key::kKeypadPlus;
    default: return Key::kUnknown;
  }
  // clang-format on
}

// SDL's buttons as the library names them; kCount for the others.
MouseButton ButtonOfSdl(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return MouseButton::kLeft;
    case SDL_BUTTON_RIGHT:
      return MouseButton::kRight;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::kMiddle;
    default:
      return MouseButton::kCount;
  }
}

void HandleMouseMessage(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      g_window.mouseX = event.motion.x;
      g_window.mouseY = event.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      g_window.mouseX = event.button.x;
      g_window.mouseY = event.button.y;
      const MouseButton button = ButtonOfSdl(event.button.button);
      if (button == MouseButton::kCount) break;
      const auto index = static_cast<std::size_t>(button);
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      g_window.buttonHeld[index] = down;
      if (down) g_window.buttonPressedPending[index] = true;
      break;
    }
    case SDL_MOUSEWHEEL:
      g_window.wheelPending +=
          event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      break;
    default:
      break;
  }
}

void HandleMessage(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      g_window.closeRequested = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          g_window.closeRequested = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          g_window.focused = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          g_window.focused = false;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          g_window.minimized = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          g_window.minimized = false;
          break;
        case SDL_WINDOWEVENT_HIDDEN:
          g_window.hidden = true;
          break;
        case SDL_WINDOWEVENT_SHOWN:
          g_window.hidden = false;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Key key = KeyOfScancode(event.key.keysym.scancode);
      if (key == Key::kUnknown) break;
      auto index = static_cast<std::size_t>(key);
      bool down = event.type == SDL_KEYDOWN;
      g_window.keyHeld[index] = down;
      if (down) g_window.keyPressedPending[index] = true;
      break;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      HandleMouseMessage(event);
      break;
    default:
      break;
  }
}

// On X, a loss found on the window's connection lets the run end in order (the process-wide
// handler is in place from before SDL's start, WatchXConnections).
void WatchDisplayConnection(SDL_Window* window) {
  void* display = nullptr;
  unsigned long id = 0;
  if (SdlWindowX11Handles(window, &display, &id)) KeepXConnectionOrderly(display);
}

// SDL converts an X11 window's title to the locale's encoding, and in the C locale that a
// program has until it calls setlocale a title with any non-ASCII character gets no
// _NET_WM_NAME (the UTF-8 title window managers show) at all, and the property it failed to
// convert is never freed. So SDL is given the title with each non-ASCII character as '?' (what
// the C locale's WM_NAME shows anyway), and the library sets _NET_WM_NAME itself
// (SetX11Utf8Title).
constexpr std::size_t kMaxTitle = 256;

void AsciiTitle(const char* title, char (&ascii)[kMaxTitle]) {
  std::size_t length = 0;
  for (const char* at = title; *at != '\0' && length + 1 < kMaxTitle; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x80U) {
      ascii[length++] = *at;
    } else if ((byte & 0xC0U) != 0x80U) {
      ascii[length++] = '?';  // a character's first byte; its continuation bytes are skipped
    }
  }
  ascii[length] = '\0';
}

// SDL's video start asks the D-Bus session bus for an input method. With no bus to be found (no
// address named, no $XDG_RUNTIME_DIR/bus), libdbus autolaunches one: it forks the process, with
// the graphics driver being mapped on the start-up's loader thread meanwhile, to run
// dbus-launch, which starts a session bus that outlives the program where it is installed. The
// library uses no bus service, so in that one case it names no bus at all.
void KeepDbusFromAutolaunching() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && runtimeDir[0] != '\0') {
    char socketPath[4096];
    const int length = std::snprintf(socketPath, sizeof(socketPath), "%s/bus", runtimeDir);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof(socketPath) ||
        os::PathExists(socketPath)) {
      return;
    }
  }
  os::SetEnvironmentUnlessSet("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

}  // namespace

void PrepareWindowEnvironment() {
  // SDL's X11 start opens an input method, and libX11's local one parses the locale's whole
  // Compose table at every start (bench/README.md, row 4). The library reports keys, never
  // composed text, so it asks for an empty table unless the user has named one.
  os::SetEnvironmentUnlessSet("XCOMPOSEFILE", "/dev/null");
  KeepDbusFromAutolaunching();
}

Status StartWindowSystem() {
  if (g_window.videoStarted) return Success();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return Failure(Reason::kNoDisplay, std::string("SDL video: ") + SDL_GetError());
  }
  g_window.videoStarted = true;
  return Success();
}

Status OpenWindow(const char* title, int width, int height, bool windowed, bool resizable) {
  Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN;
  if (!windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (resizable) flags |= SDL_WINDOW_RESIZABLE;
  char ascii[kMaxTitle];
  AsciiTitle(title, ascii);
  g_window.window =
      SDL_CreateWindow(ascii, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (g_window.window == nullptr) return Failure(Reason::kWindowFailed, SDL_GetError());
  SetX11Utf8Title(g_window.window, title);
  WatchDisplayConnection(g_window.window);
  g_window.closeRequested = false;
  g_window.focused = true;
  g_window.minimized = false;
  g_window.hidden = false;
  std::memset(g_window.keyHeld, 0, sizeof g_window.keyHeld);
  std::memset(g_window.keyPressedPending, 0, sizeof g_window.keyPressedPending);
  std::memset(g_window.keyPressedLatched, 0, sizeof g_window.keyPressedLatched);
  g_window.mouseX = 0;
  g_window.mouseY = 0;
  std::memset(g_window.buttonHeld, 0, sizeof g_window.buttonHeld);
  std::memset(g_window.buttonPressedPending, 0, sizeof g_window.buttonPressedPending);
  std::memset(g_window.buttonPressedLatched, 0, sizeof g_window.buttonPressedLatched);
  g_window.wheelPending = 0;
  g_window.wheelLatched = 0;
  return Success();
}

void RetitleWindow(const char* title) {
  if (g_window.window == nullptr) return;
  char ascii[kMaxTitle];
  AsciiTitle(title, ascii);
  SDL_SetWindowTitle(g_window.window, ascii);
  SetX11Utf8Title(g_window.window, title);
}

void ResizeWindow(int width, int height) {
  if (g_window.window != nullptr) SDL_SetWindowSize(g_window.window, width, height);
}

void MakeWindowResizable(bool resizable) {
  if (g_window.window != nullptr) {
    SDL_SetWindowResizable(g_window.window, resizable ? SDL_TRUE : SDL_FALSE);
  }
}

void CloseWindow() {
  CheckXConnection();
  if (XConnectionLost()) {
    // SDL's X window and connection cannot be closed any more: hiding the window waits for the
    // server's unmap notice, which never comes. The process ends after shut-down, and the
    // server took the window with it.
    g_window.window = nullptr;
    g_window.videoStarted = false;
  }
  if (g_window.window != nullptr) {
    SDL_DestroyWindow(g_window.window);
    g_window.window = nullptr;
  }
  if (g_window.videoStarted) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    g_window.videoStarted = false;
  }
  UnwatchXConnection();
}

Status WindowInstanceExtensions(const char** names, std::uint32_t capacity, std::uint32_t* count) {
  unsigned int available = 0;
  if (g_window.window == nullptr ||
      SDL_Vulkan_GetInstanceExtensions(g_window.window, &available, nullptr) != SDL_TRUE ||
      available > capacity ||
      SDL_Vulkan_GetInstanceExtensions(g_window.window, &available, names) != SDL_TRUE) {
    return Failure(Reason::kNoVulkan, std::string("surface extensions: ") + SDL_GetError());
  }
  *count = available;
  return Success();
}

Status CreateWindowSurface(VkInstance instance, VkSurfaceKHR* surface) {
  if (g_window.window == nullptr ||
      SDL_Vulkan_CreateSurface(g_window.window, instance, surface) != SDL_TRUE) {
    return Failure(Reason::kWindowFailed, SDL_GetError());
  }
  return Success();
}

void HandleWindowMessages() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleMessage(event);
}

bool WindowCloseRequested() {
  return g_window.closeRequested || XConnectionLost() || os::ReceivedStopSignal() != 0;
}

bool DisplayLost() { return XConnectionLost(); }

bool WindowActive() { return g_window.focused && !g_window.minimized && !g_window.hidden; }

void WaitForWindowMessages(int timeoutMs) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeoutMs) != 0) HandleMessage(event);
  HandleWindowMessages();
}

void HoldWhileInactive() {
  constexpr int kWaitSliceMs = 100;
  while (g_window.window != nullptr && !WindowCloseRequested() && !WindowActive()) {
    WaitForWindowMessages(kWaitSliceMs);
  }
}

void LatchKeyPresses() {
  std::memcpy(g_window.keyPressedLatched, g_window.keyPressedPending,
              sizeof g_window.keyPressedLatched);
  std::memset(g_window.keyPressedPending, 0, sizeof g_window.keyPressedPending);
  std::memcpy(g_window.buttonPressedLatched, g_window.buttonPressedPending,
              sizeof g_window.buttonPressedLatched);
  std::memset(g_window.buttonPressedPending, 0, sizeof g_window.buttonPressedPending);
  g_window.wheelLatched = g_window.wheelPending;
  g_window.wheelPending = 0;
}

bool KeyDown(Key key) {
  auto index = static_cast<std::size_t>(key);
  if (index == 0 || index >= kKeyCount) return false;
  return g_window.keyHeld[index] || g_window.keyPressedLatched[index];
}

bool MouseButtonDown(MouseButton button) {
  auto index = static_cast<std::size_t>(button);
  if (index >= kMouseButtonCount) return false;
  return g_window.buttonHeld[index] || g_window.buttonPressedLatched[index];
}

int MouseWheelSteps() { return g_window.wheelLatched; }

void MousePixelPosition(int* x, int* y) {
  *x = g_window.mouseX;
  *y = g_window.mouseY;
  if (g_window.window == nullptr) return;
  int width = 0;
  int height = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
  SDL_GetWindowSize(g_window.window, &width, &height);
  SDL_GetWindowSizeInPixels(g_window.window, &pixelWidth, &pixelHeight);
  // On a scaled display SDL's coordinates are not the window's pixels.
  if (width > 0 && height > 0 && (width != pixelWidth || height != pixelHeight)) {
    *x = static_cast<int>(static_cast<long long>(*x) * pixelWidth / width);
    *y = static_cast<int>(static_cast<long long>(*y) * pixelHeight / height);
  }
}

bool WindowX11Handles(void** display, unsigned long* window) {
  return SdlWindowX11Handles(g_window.window, display, window);
}

VkExtent2D WindowPixelExtent() {
  if (g_window.window == nullptr) return VkExtent2D{0, 0};
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(g_window.window, &width, &height);
  if (width <= 0 || height <= 0) return VkExtent2D{0, 0};
  return VkExtent2D{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

int DisplayRefreshHz() {
  if (g_window.window == nullptr) return 0;
  int display = SDL_GetWindowDisplayIndex(g_window.window);
  SDL_DisplayMode mode{};
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

}  // namespace game::detail
