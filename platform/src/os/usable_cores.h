// How many threads a parallel step of the library may usefully run: the cores this process may
// run on, not the machine's. A program pinned to two cores of a large machine (taskset, a
// container's cpuset) would otherwise start one thread per core of the machine and have them
// take turns.
#pragma once

namespace game::detail {

// At least 1. Read each time (one system call), so a program that changes its mask is followed.
unsigned UsableCores();

}  // namespace game::detail
