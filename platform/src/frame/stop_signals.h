// SIGINT and SIGTERM during a headless run: there is no window to close, so the signal takes its
// place. The handler only records the signal; ProcessMessages then reports the run as closed and
// the program ends in order, as after a closed window.
#pragma once

namespace game::detail {

// Installs the handlers and keeps the previous ones for RestoreStopSignals. One-shot: a second
// signal takes the default action, so a run that cannot end in order can still be stopped. A
// signal the process was started with ignored (a background job of a script) stays ignored.
void InstallStopSignals();
void RestoreStopSignals();  // puts the previous handlers back; no-op when not installed

// The signal received since InstallStopSignals (SIGINT or SIGTERM), or 0.
int ReceivedStopSignal();

// true once a stop signal has been received; the first call that sees it writes the log line.
bool StopSignalEndsRun();

}  // namespace game::detail
