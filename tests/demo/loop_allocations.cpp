#include "loop_allocations.h"

#include "allocation_counter.h"
#include "stand_in.h"

namespace demo_test {
namespace {

std::uint64_t g_atFirstPass = 0;
std::uint64_t g_atLatestPass = 0;

void NoteAllocationsAtEachPass(const game::stand_in::Call& call) {
  if (call.operation != game::stand_in::Operation::kProcessMessages) return;
  const std::uint64_t count = AllocationCount();
  if (game::stand_in::PassesTaken() == 1) g_atFirstPass = count;
  g_atLatestPass = count;
}

}  // namespace

void WatchLoopAllocations() {
  g_atFirstPass = 0;
  g_atLatestPass = 0;
  game::stand_in::SetCallObserver(NoteAllocationsAtEachPass);
}

std::uint64_t LoopAllocations() {
  game::stand_in::SetCallObserver(nullptr);
  // With no pass or just one, both marks are equal and this is 0.
  return g_atLatestPass - g_atFirstPass;
}

}  // namespace demo_test
