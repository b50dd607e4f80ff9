#include "usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace game::detail {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // No mask to read (or more cores than the set holds): the machine's count.
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace game::detail
