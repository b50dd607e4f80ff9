// Counts the C++ heap allocations of the test process (this binary replaces the global
// operator new).
#pragma once

#include <cstdint>

namespace demo_test {

std::uint64_t AllocationCount();

}  // namespace demo_test
