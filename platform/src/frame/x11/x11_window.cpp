/*
 * Asks SDL for a window's Xlib handles and, on X11, uses them to write its title to the server as
 * UTF-8.
 */
#include "x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>

namespace game::detail {

bool SdlWindowX11Handles(SDL_Window* window, void** display, unsigned long* id) {
  if (window == nullptr) return false;
  SDL_SysWMinfo info;
  // SDL checks this version to know the struct's layout, so it must be set before the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  *display = info.info.x11.display;
  *id = info.info.x11.window;
  return true;
}

void SetX11Utf8Title(SDL_Window* window, const char* title) {
  void* handle = nullptr;
  unsigned long id = 0;
  if (!SdlWindowX11Handles(window, &handle, &id)) return;
  auto* display = static_cast<Display*>(handle);
  // Format 8 makes the length a count of bytes, not characters: "é" counts 2.
  XChangeProperty(display, id, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title),
                  static_cast<int>(std::strlen(title)));
  // The change may sit in Xlib's output buffer until something flushes it.
  XFlush(display);
}

}  // namespace game::detail
