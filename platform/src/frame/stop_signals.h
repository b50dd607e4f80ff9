// The stop signals as the frame layer reports them; the handlers themselves are the OS seam's
// (os/signals.h).
#pragma once

#include "signals.h"

namespace game::detail {

// os::InstallStopSignals, with the run's log line still to write.
void WatchStopSignals(bool headless);

// true once a stop signal has been received; the first call that sees it writes the log line.
bool StopSignalEndsRun();

}  // namespace game::detail
