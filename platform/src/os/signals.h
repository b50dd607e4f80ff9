// Signals that end a run, and the file size limit's signal. SIGINT and SIGTERM during a headless
// run: there is no window to close, so the signal takes its place (a window gets them from SDL as
// a close request). SIGHUP (the terminal gone) and SIGQUIT end either kind. The handler only
// records the signal; the frame layer's message pass then reports the run as closed and the
// program ends in order, as after a closed window. Portable interface; the POSIX implementation
// is posix/signals.cpp.
#pragma once

namespace game::os {

// Installs the handlers (SIGINT and SIGTERM only when headless) and keeps the previous ones for
// RestoreStopSignals. One-shot: a second signal takes the default action, so a run that cannot
// end in order can still be stopped. A signal the process was started with ignored (a
// background job of a script) stays ignored.
void InstallStopSignals(bool headless);
void RestoreStopSignals();  // puts the previous handlers back; no-op when not installed

// The signal received since InstallStopSignals, or 0.
int ReceivedStopSignal();

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT" or "a signal".
const char* StopSignalName(int signal);

// While the library is up, a write past the file size limit (RLIMIT_FSIZE) fails with EFBIG, and
// the writer's failure path runs, instead of SIGXFSZ ending the process. A handler the program
// set is left alone.
void IgnoreFileSizeSignal();
void RestoreFileSizeSignal();  // the disposition before IgnoreFileSizeSignal

}  // namespace game::os
