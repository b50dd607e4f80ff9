/*
 * Records stop signals in one flag that the program polls, and turns off SIGXFSZ's default action.
 * Each install keeps the earlier dispositions and notes which signals it really replaced, so the
 * matching restore touches only those. Both pairs do nothing when repeated.
 */
#include "signals.h"

#include <csignal>

namespace game::os {
namespace {

// The order matters: InstallStopSignals skips the entries before kWindowedFirst when there is a
// window.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopSignalCount = 4;
constexpr int kWindowedFirst = 2;  // a window's SIGINT and SIGTERM are SDL's

volatile std::sig_atomic_t g_received = 0;
struct sigaction g_previous[kStopSignalCount];
bool g_replaced[kStopSignalCount] = {};
bool g_installed = false;

struct sigaction g_fileSizePrevious;
bool g_fileSizeReplaced = false;

// Async-signal-safe: one store to a sig_atomic_t.
void OnStopSignal(int signal) { g_received = signal; }

}  // namespace

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}

void InstallStopSignals(bool headless) {
  if (g_installed) return;
  // Cleared before any handler is in place, so a signal from an earlier run is forgotten and a new
  // one is not lost.
  g_received = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: the frame loop's system calls go on; the flag is read at the next message pass.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < kStopSignalCount; ++i) {
    g_replaced[i] = false;
    if (!headless && i < kWindowedFirst) continue;
    // Only reads the current disposition, so an ignored signal is found without ever being
    // replaced.
    if (sigaction(kStopSignals[i], nullptr, &g_previous[i]) != 0) continue;
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    g_replaced[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
  g_installed = true;
}

// Leaves g_received alone, so ReceivedStopSignal still answers after the handlers are gone.
void RestoreStopSignals() {
  if (!g_installed) return;
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (g_replaced[i]) sigaction(kStopSignals[i], &g_previous[i], nullptr);
    g_replaced[i] = false;
  }
  g_installed = false;
}

int ReceivedStopSignal() { return static_cast<int>(g_received); }

void IgnoreFileSizeSignal() {
  if (g_fileSizeReplaced) return;
  if (sigaction(SIGXFSZ, nullptr, &g_fileSizePrevious) != 0) return;
  // SA_SIGINFO is tested first because the handler then lives in sa_sigaction, and sa_handler is
  // not the member to read.
  if ((g_fileSizePrevious.sa_flags & SA_SIGINFO) != 0 || g_fileSizePrevious.sa_handler != SIG_DFL) {
    return;  // the program's own choice
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  g_fileSizeReplaced = sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

void RestoreFileSizeSignal() {
  if (!g_fileSizeReplaced) return;
  sigaction(SIGXFSZ, &g_fileSizePrevious, nullptr);
  g_fileSizeReplaced = false;
}

}  // namespace game::os
