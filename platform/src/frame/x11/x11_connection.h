// The X connections going away (the X server ends or is killed). Xlib's default reaction is to
// end the process from inside whichever Xlib call noticed it; the library instead notes the
// loss, logs it, and lets the run end in order: the message pass reports the window closed (or
// start-up fails), and the library then releases what the connection allows and ends the process
// with kDisplayLostExitStatus.
#pragma once

namespace game::detail {

// 69 (EX_UNAVAILABLE): the display the run needed is gone.
inline constexpr int kDisplayLostExitStatus = 69;

// Takes over Xlib's I/O error handling for the whole process, for every connection SDL opens
// from now on, opens the library's own connection to the display of $DISPLAY (named in the log
// line) and clears XConnectionLost. Call before SDL's video starts. No-op without $DISPLAY;
// false (with a log line) when Xlib cannot be reached.
bool WatchXConnections();

// Gives a connection (an X11 Display*: the window's, the shared images') an exit handler of ours,
// so that its loss lets the run end in order; a loss found on any other connection ends the
// process at once with kDisplayLostExitStatus. Up to four connections.
void KeepXConnectionOrderly(void* display);

// One round trip to the server on the library's own connection, so that a connection lost since
// the last message pass (or during start-up) shows in XConnectionLost before anything waits on
// the server. No-op when not watching.
void CheckXConnection();

// Puts the previous I/O error handler back once the connections are closed. Keeps
// XConnectionLost.
void UnwatchXConnection();

bool XConnectionLost();  // since the last WatchXConnections

}  // namespace game::detail
