// The window's X connection going away (the X server ends or is killed). Xlib's default reaction
// is to end the process from inside whichever Xlib call noticed it; the library instead notes
// the loss, logs it, and lets the run end in order: the message pass reports the window closed,
// shut-down releases what the connection allows and then ends the process with
// kDisplayLostExitStatus.
#pragma once

namespace game::detail {

// 69 (EX_UNAVAILABLE): the display the run needed is gone.
inline constexpr int kDisplayLostExitStatus = 69;

// Takes over Xlib's I/O error handling for display (an X11 Display*, as SDL reports it), named
// name in the log line. false when SDL's Xlib cannot be reached (nothing installed).
bool WatchXConnection(void* display, const char* name);

// One round trip to the server, so that a connection lost since the last message pass shows in
// XConnectionLost before anything waits on the server. No-op when not watching.
void CheckXConnection();

// Puts the previous I/O error handler back once the connection is closed. Keeps XConnectionLost.
void UnwatchXConnection();

bool XConnectionLost();  // since the last WatchXConnection

}  // namespace game::detail
