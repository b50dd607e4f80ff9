// The process environment, where the library sets a variable for a library it starts (SDL and
// what SDL loads). Portable interface; the POSIX implementation is posix/environment.cpp.
#pragma once

namespace game::os {

// Sets name to value unless the environment already names it (the user's choice stands).
void SetEnvironmentUnlessSet(const char* name, const char* value);

}  // namespace game::os
