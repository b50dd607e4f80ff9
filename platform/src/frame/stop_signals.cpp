/*
 * Turns the first SIGINT or SIGTERM into a flag that ordinary code polls. InstallStopSignals saves
 * the old dispositions and sets the handler, StopSignalEndsRun reads the flag and logs outside the
 * handler, and RestoreStopSignals puts back what was replaced.
 */
#include "stop_signals.h"

#include <csignal>

#include "log.h"

namespace game::detail {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr int kStopSignalCount = 2;

volatile std::sig_atomic_t g_received = 0;
struct sigaction g_previous[kStopSignalCount];
bool g_replaced[kStopSignalCount] = {};
bool g_installed = false;
bool g_logged = false;

// Async-signal-safe: one store to a sig_atomic_t.
void OnStopSignal(int signal) { g_received = signal; }

}  // namespace

void InstallStopSignals() {
  if (g_installed) return;
  // Cleared before the handlers go in, so a signal that arrives during installation is kept.
  g_received = 0;
  g_logged = false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: the frame loop's system calls go on; the flag is read at the next message pass.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < kStopSignalCount; ++i) {
    g_replaced[i] = false;
    // A null action just queries, so an ignored signal is found before its disposition is
    // replaced.
    if (sigaction(kStopSignals[i], nullptr, &g_previous[i]) != 0) continue;
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    g_replaced[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
  g_installed = true;
}

void RestoreStopSignals() {
  if (!g_installed) return;
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (g_replaced[i]) sigaction(kStopSignals[i], &g_previous[i], nullptr);
    g_replaced[i] = false;
  }
  // g_received is left alone, so a signal stays readable until the next install.
  g_installed = false;
}

int ReceivedStopSignal() { return static_cast<int>(g_received); }

}  // namespace game::detail

namespace game::detail {

bool StopSignalEndsRun() {
  const int signal = ReceivedStopSignal();
  if (signal == 0) return false;
  if (!g_logged) {
    LogLine("%s received: the run ends as after a closed window",
            signal == SIGINT ? "SIGINT" : "SIGTERM");
    g_logged = true;
  }
  return true;
}

}  // namespace game::detail
