#include "x11_connection.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "log.h"

namespace game::detail {
namespace {

using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetIOErrorExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
using Sync = int (*)(Display*, Bool);
using OpenDisplay = Display* (*)(const char*);
using CloseDisplay = int (*)(Display*);

constexpr int kMaxOrderlyConnections = 4;

struct XConnectionWatch {
  void* xlib = nullptr;  // our reference to Xlib, the copy SDL loads too
  SetIOErrorHandler setHandler = nullptr;
  SetIOErrorExitHandler setExitHandler = nullptr;
  XIOErrorHandler previous = nullptr;
  Sync sync = nullptr;
  CloseDisplay closeDisplay = nullptr;
  // The library's own connection, opened before SDL's: a round trip on it shows a loss at any
  // point of the run, start-up included.
  Display* own = nullptr;
  // The connections with an exit handler of ours: a loss on them lets the run end in order.
  Display* orderly[kMaxOrderlyConnections] = {};
  char name[128] = {};
};

XConnectionWatch g_watch;
std::atomic<bool> g_lost{false};

// Replaces Xlib's exit(1): returning makes the failed call return, and every later call on the
// display fails at once, so the run can go on to its orderly end.
void OnIOErrorExit(Display* /*display*/, void* /*data*/) {}

bool IsOrderly(const Display* display) {
  for (const Display* orderly : g_watch.orderly) {
    if (orderly != nullptr && orderly == display) return true;
  }
  return false;
}

// Xlib calls this from whichever of its calls found a connection broken, on any connection,
// possibly many times (every later call on the display fails the same way). Xlib reads the
// connection's exit handler before it calls this one: on a connection with ours the failed call
// then returns and the run ends in order. Any other connection (one SDL opened for itself) would
// end the process with Xlib's status 1 once this returns: it ends here, with the lines written
// and the display-lost status.
int OnIOError(Display* display) {
  if (!g_lost.exchange(true)) {
    LogFailure(g_watch.name, Reason::kDisplayLost, "the X server closed the connection");
  }
  if (g_watch.setExitHandler == nullptr || !IsOrderly(display)) {
    LogLine("exit status %d: the display was lost", kDisplayLostExitStatus);
    LogFlushAndClose();
    _exit(kDisplayLostExitStatus);
  }
  return 0;
}

}  // namespace

bool WatchXConnections() {
  UnwatchXConnection();
  g_lost = false;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return true;  // SDL will not use X
  std::snprintf(g_watch.name, sizeof g_watch.name, "display %s", name);
  // The copy SDL loads at run time (the same object: one soname, loaded once).
  g_watch.xlib = dlopen("libX11.so.6", RTLD_NOW);
  if (g_watch.xlib != nullptr) {
    g_watch.setHandler =
        reinterpret_cast<SetIOErrorHandler>(dlsym(g_watch.xlib, "XSetIOErrorHandler"));
  }
  if (g_watch.setHandler == nullptr) {
    if (g_watch.xlib != nullptr) dlclose(g_watch.xlib);
    g_watch = XConnectionWatch{};
    LogLine(
        "display %s: Xlib's error handling cannot be reached; losing the display ends the run "
        "at once",
        name);
    return false;
  }
  g_watch.setExitHandler =
      reinterpret_cast<SetIOErrorExitHandler>(dlsym(g_watch.xlib, "XSetIOErrorExitHandler"));
  g_watch.sync = reinterpret_cast<Sync>(dlsym(g_watch.xlib, "XSync"));
  g_watch.closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(g_watch.xlib, "XCloseDisplay"));
  g_watch.previous = g_watch.setHandler(OnIOError);
  const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(g_watch.xlib, "XOpenDisplay"));
  if (openDisplay != nullptr && g_watch.sync != nullptr && g_watch.closeDisplay != nullptr) {
    // No display there: SDL finds none either, and start-up fails for want of one.
    g_watch.own = openDisplay(name);
    if (g_watch.own != nullptr) KeepXConnectionOrderly(g_watch.own);
  }
  return true;
}

void KeepXConnectionOrderly(void* display) {
  if (g_watch.setExitHandler == nullptr || display == nullptr) return;
  auto* connection = static_cast<Display*>(display);
  if (IsOrderly(connection)) return;
  for (Display*& orderly : g_watch.orderly) {
    if (orderly != nullptr) continue;
    g_watch.setExitHandler(connection, OnIOErrorExit, nullptr);
    orderly = connection;
    return;
  }
}

void CheckXConnection() {
  if (g_watch.sync != nullptr && g_watch.own != nullptr && !g_lost)
    g_watch.sync(g_watch.own, False);
}

void UnwatchXConnection() {
  if (g_watch.xlib == nullptr) return;
  // Closed lost or not (a lost one sends nothing more), while the handler is still ours.
  if (g_watch.own != nullptr) g_watch.closeDisplay(g_watch.own);
  g_watch.setHandler(g_watch.previous);
  dlclose(g_watch.xlib);
  g_watch = XConnectionWatch{};
}

bool XConnectionLost() { return g_lost; }

}  // namespace game::detail
