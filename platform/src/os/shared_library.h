// Shared libraries opened while the program runs, by name, for the parts of the library that only
// some files need (the optional decoders): a program that never meets such a file never maps
// them, and one without the package refuses only the files that need it. Portable interface; the
// POSIX implementation is posix/shared_library.cpp (dlopen).
#pragma once

#include <string>

namespace game::os {

// An opened library. It stays loaded for the rest of the process: what was read from it (function
// addresses) is kept in tables that outlive any one caller.
struct SharedLibrary {
  void* handle = nullptr;
};

// Opens name (a SONAME such as "libwebp.so.7", looked up where the dynamic linker looks, or a
// path), its symbols bound at once and kept out of the program's global scope. True and out set,
// or false with error holding the system's own text (which names the file).
bool OpenSharedLibrary(const char* name, SharedLibrary& out, std::string& error);

// The address of the function or object named symbol in library, or null with error set.
void* SharedLibrarySymbol(const SharedLibrary& library, const char* symbol, std::string& error);

// The folder of the running program's executable ("" when the system does not say), for a library
// the project builds and places beside its programs.
std::string ExecutableFolder();

}  // namespace game::os
