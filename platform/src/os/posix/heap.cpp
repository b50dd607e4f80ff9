/*
 * Asks glibc to give back free heap memory, keeping no extra slack at the top.
 */
#include "heap.h"

#include <malloc.h>

namespace game::detail {

void ReturnFreeHeapPages() { malloc_trim(0); }

}  // namespace game::detail
