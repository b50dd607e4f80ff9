#include "x11_connection.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "log.h"

namespace game::detail {
namespace {

using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetIOErrorExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
using Sync = int (*)(Display*, Bool);

struct XConnectionWatch {
  void* xlib = nullptr;  // our reference to the Xlib SDL loaded, so it stays while we need it
  SetIOErrorHandler setHandler = nullptr;
  SetIOErrorExitHandler setExitHandler = nullptr;
  XIOErrorHandler previous = nullptr;
  Sync sync = nullptr;
  Display* display = nullptr;
  char name[128] = {};
};

XConnectionWatch g_watch;
std::atomic<bool> g_lost{false};

// Replaces Xlib's exit(1): returning makes the failed call return, and every later call on the
// display fails at once, so the run can go on to its orderly end.
void OnIOErrorExit(Display* /*display*/, void* /*data*/) {}

// Xlib calls this from whichever of its calls found a connection broken, possibly many times
// (every later call on the display fails the same way). SDL keeps more than one connection to
// the server, so the exit handler is set on the one that failed, before Xlib looks for it.
int OnIOError(Display* display) {
  if (!g_lost.exchange(true)) {
    LogFailure(g_watch.name, Reason::kDisplayLost, "the X server closed the connection");
  }
  if (g_watch.setExitHandler != nullptr) {
    g_watch.setExitHandler(display, OnIOErrorExit, nullptr);
  } else {
    // An Xlib without exit handlers ends the process when this returns: end it here, with the
    // log written, rather than with Xlib's status.
    LogFlushAndClose();
    _exit(kDisplayLostExitStatus);
  }
  return 0;
}

}  // namespace

bool WatchXConnection(void* display, const char* name) {
  UnwatchXConnection();
  g_lost = false;
  std::snprintf(g_watch.name, sizeof g_watch.name, "display %s", name);
  // SDL loads Xlib at run time; look up the copy it loaded rather than linking a second route.
  g_watch.xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (g_watch.xlib == nullptr) return false;
  g_watch.setHandler =
      reinterpret_cast<SetIOErrorHandler>(dlsym(g_watch.xlib, "XSetIOErrorHandler"));
  g_watch.setExitHandler =
      reinterpret_cast<SetIOErrorExitHandler>(dlsym(g_watch.xlib, "XSetIOErrorExitHandler"));
  if (g_watch.setHandler == nullptr) {
    dlclose(g_watch.xlib);
    g_watch = XConnectionWatch{};
    return false;
  }
  if (g_watch.setExitHandler != nullptr) {
    g_watch.setExitHandler(static_cast<Display*>(display), OnIOErrorExit, nullptr);
  }
  g_watch.sync = reinterpret_cast<Sync>(dlsym(g_watch.xlib, "XSync"));
  g_watch.display = static_cast<Display*>(display);
  g_watch.previous = g_watch.setHandler(OnIOError);
  return true;
}

void CheckXConnection() {
  if (g_watch.sync != nullptr && g_watch.display != nullptr && !g_lost) {
    g_watch.sync(g_watch.display, False);
  }
}

void UnwatchXConnection() {
  if (g_watch.xlib == nullptr) return;
  g_watch.setHandler(g_watch.previous);
  dlclose(g_watch.xlib);
  g_watch = XConnectionWatch{};
}

bool XConnectionLost() { return g_lost; }

}  // namespace game::detail
