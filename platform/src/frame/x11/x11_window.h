// The window's X11 side, for what SDL does not do itself: its Xlib handles (SDL_syswm.h brings in
// Xlib's headers, so only this file asks for them) and its UTF-8 title.
#pragma once

struct SDL_Window;

namespace game::detail {

// The window's X11 display (an Xlib Display*) and window id; false when it is not an X11
// window.
bool SdlWindowX11Handles(SDL_Window* window, void** display, unsigned long* id);

// Sets _NET_WM_NAME (the UTF-8 title window managers show) of an X11 window; no-op on another
// window system. SDL converts an X11 window's title to the locale's encoding, and in the C locale
// that a program has until it calls setlocale a title with any non-ASCII character gets no
// _NET_WM_NAME at all.
void SetX11Utf8Title(SDL_Window* window, const char* title);

}  // namespace game::detail
