// The demo's frame loop allocates nothing on the heap (counted by this binary's operator new).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "lighting_demo.h"
#include "stand_in.h"

namespace {

using game::stand_in::Call;
using game::stand_in::Operation;

std::uint64_t g_atFirstPass = 0;
std::uint64_t g_atLatestPass = 0;

void NoteAllocationsAtEachPass(const Call& call) {
  if (call.operation != Operation::kProcessMessages) return;
  const std::uint64_t count = demo_test::AllocationCount();
  if (game::stand_in::PassesTaken() == 1) g_atFirstPass = count;
  g_atLatestPass = count;
}

TEST(DemoAllocations, FrameLoopAllocatesNothing) {
  constexpr int kFrames = 2000;
  game::stand_in::Script script;
  script.passes.assign(kFrames, game::stand_in::PassAnswer{0, false});
  script.passes.push_back(game::stand_in::PassAnswer{0, true});

  // The counter sees allocations made elsewhere: Start reserves the call log.
  const std::uint64_t beforeStart = demo_test::AllocationCount();
  game::stand_in::Start(std::move(script), 10 * (kFrames + 1) + 64);
  ASSERT_GT(demo_test::AllocationCount(), beforeStart);

  game::stand_in::SetCallObserver(NoteAllocationsAtEachPass);
  const int result = lighting_demo::RunLightingDemo();
  game::stand_in::SetCallObserver(nullptr);

  EXPECT_EQ(result, 0);
  EXPECT_FALSE(game::stand_in::Overflowed());
  EXPECT_EQ(game::stand_in::PassesTaken(), kFrames + 1);
  EXPECT_EQ(g_atLatestPass - g_atFirstPass, 0U) << "heap allocations inside the frame loop";
}

}  // namespace
