// Heap allocations between the first and the latest message pass of a program run against the
// stand-in: what its frame loop allocated.
#pragma once

#include <cstdint>

namespace demo_test {

// Starts counting: each ProcessMessages call the stand-in records notes the allocation count.
void WatchLoopAllocations();
// Stops counting and gives the allocations made from the first pass to the latest.
std::uint64_t LoopAllocations();

}  // namespace demo_test
