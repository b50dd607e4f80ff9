#include "shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

namespace game::os {
namespace {

// dlerror's text is per thread in glibc but not everywhere; the pair of calls is kept together.
std::mutex& ErrorTextLock() {
  static std::mutex lock;
  return lock;
}

std::string LastError(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? text : fallback;
}

}  // namespace

bool OpenSharedLibrary(const char* name, SharedLibrary& out, std::string& error) {
  const std::lock_guard<std::mutex> hold(ErrorTextLock());
  dlerror();
  // RTLD_NOW: a missing symbol fails here, not at the first call. RTLD_LOCAL: its symbols do not
  // join the program's global scope, so nothing loaded later binds to them by accident.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = LastError("the library could not be opened");
    return false;
  }
  out.handle = handle;
  return true;
}

void* SharedLibrarySymbol(const SharedLibrary& library, const char* symbol, std::string& error) {
  const std::lock_guard<std::mutex> hold(ErrorTextLock());
  dlerror();
  void* address = library.handle != nullptr ? dlsym(library.handle, symbol) : nullptr;
  if (address == nullptr) error = LastError("the library is not open");
  return address;
}

std::string ExecutableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return {};
  const std::string whole(path, static_cast<std::size_t>(length));
  const std::size_t slash = whole.rfind('/');
  return slash == std::string::npos ? std::string() : whole.substr(0, slash);
}

}  // namespace game::os
