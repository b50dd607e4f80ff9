// The demo's frame loop allocates nothing on the heap (counted by this binary's operator new).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "lighting_demo.h"
#include "loop_allocations.h"
#include "stand_in.h"

namespace {

TEST(DemoAllocations, FrameLoopAllocatesNothing) {
  constexpr int kFrames = 2000;
  game::stand_in::Script script;
  script.passes.assign(kFrames, game::stand_in::PassAnswer{0, false});
  script.passes.push_back(game::stand_in::PassAnswer{0, true});

  // The counter sees allocations made elsewhere: Start reserves the call log.
  const std::uint64_t beforeStart = demo_test::AllocationCount();
  game::stand_in::Start(std::move(script), 10 * (kFrames + 1) + 64);
  ASSERT_GT(demo_test::AllocationCount(), beforeStart);

  demo_test::WatchLoopAllocations();
  const int result = lighting_demo::RunLightingDemo();
  const std::uint64_t loopAllocations = demo_test::LoopAllocations();

  EXPECT_EQ(result, 0);
  EXPECT_FALSE(game::stand_in::Overflowed());
  EXPECT_EQ(game::stand_in::PassesTaken(), kFrames + 1);
  EXPECT_EQ(loopAllocations, 0U) << "heap allocations inside the frame loop";
}

}  // namespace
