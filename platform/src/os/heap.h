// The process heap, where the C library allows it to be handed back.
#pragma once

namespace game::detail {

// Returns the heap's free pages to the system (after a burst of allocation that will not come
// again). Does nothing where the C library cannot.
void ReturnFreeHeapPages();

}  // namespace game::detail
