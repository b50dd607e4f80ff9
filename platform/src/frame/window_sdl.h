// The window, its messages and the keyboard, on SDL2. It knows nothing of the renderer: it hands
// over the instance extensions its surfaces need and makes a surface on request.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>

#include "game/game.h"
#include "status.h"

struct SDL_Window;

namespace game::detail {

inline constexpr auto kKeyCount = static_cast<std::size_t>(Key::kCount);
inline constexpr auto kMouseButtonCount = static_cast<std::size_t>(MouseButton::kCount);

// The window's SDL state and the keyboard, kept in the frame layer's record (CoreState).
struct WindowState {
  SDL_Window* window = nullptr;
  bool videoStarted = false;
  bool closeRequested = false;
  bool focused = true;  // SDL reports a loss of focus; the window starts with it (or gets it)
  bool minimized = false;
  bool hidden = false;
  bool keyHeld[kKeyCount] = {};
  bool keyPressedPending[kKeyCount] = {};  // pressed since the last latch
  bool keyPressedLatched[kKeyCount] = {};  // pressed during the period the last latch closed
  // The mouse, in window coordinates, latched as the keys are.
  int mouseX = 0;
  int mouseY = 0;
  bool buttonHeld[kMouseButtonCount] = {};
  bool buttonPressedPending[kMouseButtonCount] = {};
  bool buttonPressedLatched[kMouseButtonCount] = {};
  int wheelPending = 0;  // steps away from the user since the last latch
  int wheelLatched = 0;
};

// The frame layer's record's WindowState (library_core.cpp).
WindowState& WindowRecord();

// Sets the environment variables SDL's and Xlib's start read. Call before StartWindowSystem and
// before any other thread runs: setenv is not safe beside another thread's getenv.
void PrepareWindowEnvironment();

// Initialises SDL's video on a real window system (x11 or wayland only: SDL's "offscreen"
// fallback cannot make Vulkan windows). kNoDisplay ("SDL video: " and SDL's text) when there is
// no display.
Status StartWindowSystem();

// Opens the window (Vulkan-capable). kWindowFailed with SDL's text on failure.
Status OpenWindow(const char* title, int width, int height, bool windowed, bool resizable);

// The open window's title, size (in window coordinates) and resizability; nothing without one.
void RetitleWindow(const char* title);
void ResizeWindow(int width, int height);
void MakeWindowResizable(bool resizable);

// Closes the window (if open) and SDL's video. Safe to call at any point of a partial start.
void CloseWindow();

// The instance extensions the window's surfaces need; names are owned by SDL. kNoVulkan
// ("surface extensions: " and SDL's text) on failure.
Status WindowInstanceExtensions(const char** names, std::uint32_t capacity, std::uint32_t* count);

// The surface maker that the device layer receives. kWindowFailed with SDL's text on failure.
Status CreateWindowSurface(VkInstance instance, VkSurfaceKHR* surface);

// Handles every pending message without blocking: close requests, focus, minimise, keys.
void HandleWindowMessages();

// Holds the caller, waiting on messages, while the window lacks focus or is minimised; returns
// once it is active again or closed.
void HoldWhileInactive();

// Waits up to timeoutMs for one message and then handles every pending one.
void WaitForWindowMessages(int timeoutMs);

bool WindowCloseRequested();  // a close request, the display's connection lost, or a stop signal
bool DisplayLost();           // the window's display went away (kept until the next window)
bool WindowActive();

// Makes the key and button presses and the wheel steps seen since the last call visible to
// KeyDown, MouseButtonDown and MouseWheelSteps, and starts a new latch period.
void LatchKeyPresses();
bool KeyDown(Key key);  // held now, or pressed during the latch period before the last latch
bool MouseButtonDown(MouseButton button);  // as KeyDown
int MouseWheelSteps();                     // in the latch period before the last latch
// The pointer's last position over the window, in the window's pixels (SDL's window coordinates
// scaled to its pixel size); (0, 0) before the pointer has been seen.
void MousePixelPosition(int* x, int* y);

// The window's X11 display (an Xlib Display*) and window id, for presenting into it without a
// surface. false on any other window system.
bool WindowX11Handles(void** display, unsigned long* window);

// The window's size in pixels as SDL last heard it from the window system (no round trip).
VkExtent2D WindowPixelExtent();

int DisplayRefreshHz();  // the window's display mode refresh rate; 0 when unknown

}  // namespace game::detail
