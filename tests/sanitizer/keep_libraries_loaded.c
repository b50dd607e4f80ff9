/* Linked into every program of the sanitizer build. The Vulkan loader unloads the driver
 * (lavapipe, with LLVM inside) and the validation layer when the instance is destroyed. Their
 * one-time allocations stay pointed to by their own globals; once the library is unmapped those
 * globals vanish and LeakSanitizer reports the blocks as leaks, with stacks it can no longer
 * symbolise. Keeping every library mapped leaves that memory reachable, so the leak check reports
 * only blocks that nothing points to any more, with readable stacks. This definition takes the
 * place of libc's for the whole process: the executable comes first in symbol lookup. */
#include <dlfcn.h>

int dlclose(void* handle) {
  (void)handle;
  return 0;
}
