/*
 * Checks that a fixed-capacity pool hands out handles that stop working once released and are not
 * issued again. Table-driven sequences cover short histories; separate tests cover foreign
 * handles, clearing and slots that run out of generations. A long random run then compares the
 * pool with a std::set of the handles that should be live. Each test builds its own pools, so no
 * state passes between them.
 */
#include "handle_pool.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

namespace game::detail {
namespace {

struct Payload {
  int value = 0;
};

using SmallPool = HandlePool<Payload, 4>;

enum class Op { kAllocate, kRelease, kFind };

// ref names the handle by the order in which the sequence allocated it.
struct Step {
  Op op;
  // A refused allocation uses up a number too: in the full-pool case ref 4 is the refused one, so
  // the next allocation is ref 5.
  int ref;
  bool succeeds;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

TEST(HandlePool, SequencesOfAllocateReleaseFind) {
  const std::vector<Sequence> sequences = {
      {"allocate then find", {{Op::kAllocate, 0, true}, {Op::kFind, 0, true}}},
      {"release twice is harmless",
       {{Op::kAllocate, 0, true},
        {Op::kRelease, 0, true},
        {Op::kRelease, 0, false},
        {Op::kFind, 0, false}}},
      {"a reused slot refuses the old handle",
       {{Op::kAllocate, 0, true},
        {Op::kRelease, 0, true},
        {Op::kAllocate, 1, true},
        {Op::kFind, 0, false},
        {Op::kRelease, 0, false},
        {Op::kFind, 1, true}}},
      {"full pool refuses, then a release makes room",
       {{Op::kAllocate, 0, true},
        {Op::kAllocate, 1, true},
        {Op::kAllocate, 2, true},
        {Op::kAllocate, 3, true},
        {Op::kAllocate, 4, false},
        {Op::kRelease, 2, true},
        {Op::kAllocate, 5, true},
        {Op::kFind, 2, false},
        {Op::kFind, 5, true},
        {Op::kFind, 0, true}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    SmallPool pool(HandleKind::kModel);
    std::vector<Handle> handles;
    for (const Step& step : sequence.steps) {
      switch (step.op) {
        case Op::kAllocate: {
          const Handle handle = pool.Allocate();
          EXPECT_EQ(handle != kInvalidHandle, step.succeeds);
          if (step.succeeds) {
            EXPECT_GE(handle, 1);
            for (Handle earlier : handles) EXPECT_NE(handle, earlier);
          }
          // Stored even when it is kInvalidHandle, otherwise later refs would point one entry too
          // early.
          handles.push_back(handle);
          break;
        }
        case Op::kRelease:
          EXPECT_EQ(pool.Release(handles.at(step.ref)), step.succeeds);
          break;
        case Op::kFind:
          EXPECT_EQ(pool.Find(handles.at(step.ref)) != nullptr, step.succeeds);
          break;
      }
    }
  }
}

TEST(HandlePool, RefusesMadeUpAndWrongKindHandles) {
  SmallPool shaders(HandleKind::kShader);
  SmallPool lights(HandleKind::kLight);
  const Handle shader = shaders.Allocate();
  const Handle light = lights.Allocate();
  ASSERT_NE(shader, kInvalidHandle);
  ASSERT_NE(light, kInvalidHandle);
  // Each pool has made one allocation, so light is the counterpart of shader from a pool of
  // another kind, and shader + 1 is a near miss.
  for (Handle bad : {kInvalidHandle, kBackBuffer, 1, 2, INT_MAX, INT_MIN, light, shader + 1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(shaders.Find(bad), nullptr);
    EXPECT_FALSE(shaders.Release(bad));
  }
  EXPECT_EQ(lights.Find(shader), nullptr);
  EXPECT_NE(shaders.Find(shader), nullptr);
  // Still 1, so none of the refused releases took the live shader with it.
  EXPECT_EQ(shaders.Count(), 1u);
}

TEST(HandlePool, ClearRetiresEveryHandle) {
  SmallPool pool(HandleKind::kLight);
  const Handle first = pool.Allocate();
  // A value other than the default 0, so that the last check can tell a fresh payload from a
  // leftover one.
  pool.Find(first)->value = 7;
  pool.Clear();
  EXPECT_EQ(pool.Find(first), nullptr);
  EXPECT_EQ(pool.Count(), 0u);
  const Handle again = pool.Allocate();
  EXPECT_NE(again, first);
  EXPECT_EQ(pool.Find(again)->value, 0);  // a fresh object, not the old one
}

TEST(HandlePool, SlotWhoseGenerationsRunOutRetiresInsteadOfReissuingOldHandles) {
  HandlePool<Payload, 2> pool(HandleKind::kLight);
  const Handle first = pool.Allocate();
  ASSERT_TRUE(pool.Release(first));
  std::set<Handle> issued{first};
  // Every create-delete cycle gets a handle never seen before, until both slots have used up
  // their generations; after that the pool is full for good rather than repeating itself.
  const std::uint64_t cycles = 2u * (std::uint64_t{kHandleGenerationMask} + 1u);
  for (std::uint64_t cycle = 1; cycle < cycles; ++cycle) {
    const Handle handle = pool.Allocate();
    ASSERT_GE(handle, 1) << "cycle " << cycle;
    ASSERT_TRUE(issued.insert(handle).second) << "handle reissued at cycle " << cycle;
    ASSERT_EQ(pool.Find(first), nullptr) << "stale handle accepted at cycle " << cycle;
    ASSERT_TRUE(pool.Release(handle));
  }
  // Nothing is live here, yet allocation is refused: the limit is spent generations, not occupied
  // slots.
  EXPECT_EQ(pool.Allocate(), kInvalidHandle);
  EXPECT_EQ(pool.Find(first), nullptr);
  EXPECT_EQ(pool.Count(), 0u);
}

TEST(HandlePool, RandomRunMatchesASetModel) {
  HandlePool<Payload, 16> pool(HandleKind::kShader);
  std::set<Handle> live;
  // Keeps released handles as well, so that the random picks also try stale ones.
  std::vector<Handle> everIssued;
  // The fixed seed makes every run take the same steps, so a failure can be repeated.
  std::mt19937 random(12345u);
  for (int i = 0; i < 20000; ++i) {
    const auto choice = static_cast<unsigned>(random() % 3u);
    if (choice == 0) {
      const Handle handle = pool.Allocate();
      if (live.size() == 16) {
        EXPECT_EQ(handle, kInvalidHandle);
      } else {
        // Success below 16 live handles also relies on no slot running out of generations within
        // the run.
        ASSERT_GE(handle, 1);
        EXPECT_TRUE(live.insert(handle).second);
        // Derived from the handle so that a later find can detect another slot's payload: handle
        // 70005 would store 5.
        pool.Find(handle)->value = static_cast<int>(handle % 1000);
        everIssued.push_back(handle);
      }
    } else if (!everIssued.empty()) {
      const Handle handle = everIssued[random() % everIssued.size()];
      // Taken before the release, because the erase below changes the model.
      const bool isLive = live.count(handle) == 1;
      if (choice == 1) {
        EXPECT_EQ(pool.Release(handle), isLive);
        live.erase(handle);
      } else {
        const Payload* payload = pool.Find(handle);
        ASSERT_EQ(payload != nullptr, isLive);
        if (payload != nullptr) {
          EXPECT_EQ(payload->value, static_cast<int>(handle % 1000));
        }
      }
    }
    ASSERT_EQ(pool.Count(), live.size());
  }
  std::set<Handle> visited;
  pool.ForEach([&](Handle handle, Payload&) { visited.insert(handle); });
  EXPECT_EQ(visited, live);
}

}  // namespace
}  // namespace game::detail
