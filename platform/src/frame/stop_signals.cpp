/*
 * Reports a stop signal to the frame layer as the end of the run and logs it once per watch; the
 * OS seam catches the signal itself.
 */
#include "stop_signals.h"

#include "log.h"

namespace game::detail {
namespace {

bool g_logged = false;

}  // namespace

void WatchStopSignals(bool headless) {
  g_logged = false;
  os::InstallStopSignals(headless);
}

bool StopSignalEndsRun() {
  const int signal = os::ReceivedStopSignal();
  if (signal == 0) return false;
  if (!g_logged) {
    LogLine("%s received: the run ends as after a closed window", os::StopSignalName(signal));
    g_logged = true;
  }
  return true;
}

}  // namespace game::detail
