// What the single-instance lock needs from the system: a name held by this process alone, which
// the system gives up when the process dies (a killed copy never blocks the next one) and which
// children do not inherit, and the facts the name is made of. Portable interface; the POSIX
// implementation is posix/single_instance.cpp (an abstract UNIX socket).
#pragma once

#include <cstddef>
#include <cstdint>

namespace game::os {

// This machine's host name, "" when it has none to give.
void HostName(char* out, std::size_t size);

// The running program's file name (without its folder), cut to size - 1 bytes.
void ProgramName(char* out, std::size_t size);

// The number of the user the process runs as.
unsigned UserNumber();

// Which file is at path now: a hash of its identity and change time, so a file made afresh under
// the same name gives another value; 0 when there is none.
std::uint64_t FileIdentity(const char* path);

enum class NameHold { kHeld, kHeldByAnother, kNameTooLong, kFailed };

// Holds name for this process into *handle (-1 while not held). kFailed with cause (the system's
// text).
NameHold HoldProcessName(const char* name, int* handle, const char** cause);
void ReleaseProcessName(int* handle);  // no-op when not held

}  // namespace game::os
