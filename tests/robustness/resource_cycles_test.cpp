// Lights, shaders and models created and deleted many thousands of times, and the library started
// and shut down again and again, all in one process on the real device (headless, validation
// layer on). Three things must hold throughout: a handle once deleted stays refused by every
// operation however often its slot is reused; resident memory does not grow once warmed up; and
// the live Vulkan objects come back to the same numbers (to none after shut-down).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "log.h"
#include "validation.h"
#include "vulkan_object_counter.h"

namespace game::robust {
namespace {

// Resident memory may wander by allocator caches and the driver's pools; a real leak of the
// smallest thing a cycle holds, times the number of cycles, lies well beyond these bounds (see
// each test).
constexpr std::int64_t kMebibyte = std::int64_t{1024} * 1024;

// Enough frames for every frame slot to have come round, so that objects deleted earlier have
// left the deferred-deletion queues.
constexpr int kFramesToSettle = 3;

constexpr Color kSomeColor{0.25F, 0.5F, 0.75F, 1.0F};

std::string RunFile(const char* name) { return std::string(GAME_RUN_DIR) + "/" + name; }
std::string CorpusFile(const char* name) { return std::string(GAME_CORPUS_DIR) + "/" + name; }

std::int64_t ResidentBytes() {
  long totalPages = 0;
  long residentPages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &totalPages, &residentPages);
  std::fclose(statm);
  if (read != 2) return -1;
  return static_cast<std::int64_t>(residentPages) * sysconf(_SC_PAGESIZE);
}

// Resident memory is only compared in the normal build. AddressSanitizer holds freed blocks in
// its quarantine (up to 256 MiB) on purpose, and finds leaks itself.
::testing::AssertionResult ResidentGrowthBelow(std::int64_t before, std::int64_t after,
                                               std::int64_t bound) {
  if (before <= 0 || after <= 0) return ::testing::AssertionFailure() << "no /proc/self/statm";
#if defined(__SANITIZE_ADDRESS__)
  (void)bound;
  return ::testing::AssertionSuccess();
#else
  ::testing::Test::RecordProperty("resident_growth_kib", static_cast<int>((after - before) / 1024));
  if (after - before < bound) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "resident memory grew from " << before / kMebibyte << " MiB to " << after / kMebibyte
         << " MiB, more than " << bound / kMebibyte << " MiB";
#endif
}

void PresentFrames(int count) {
  for (int frame = 0; frame < count; ++frame) {
    ASSERT_EQ(ProcessMessages(), 0);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(Present(), 0);
  }
}

// A handle that is stale (or was never issued) is refused by every operation that takes one,
// whatever kind it names, with the bad-handle reason.
void ExpectRefusedEverywhere(Handle handle) {
  SCOPED_TRACE("handle " + std::to_string(handle));
  const int results[] = {EnableLight(handle, true),
                         SetLightPosition(handle, {1.0F, 2.0F, 3.0F}),
                         SetLightDirection(handle, {0.0F, -1.0F, 0.0F}),
                         SetLightDiffuse(handle, kSomeColor),
                         SetLightSpecular(handle, kSomeColor),
                         SetLightAmbient(handle, kSomeColor),
                         SetModelRotation(handle, 0.0F, 1.0F, 0.0F),
                         DrawModel(handle),
                         SelectVertexShader(handle),
                         SelectPixelShader(handle),
                         DeleteLight(handle),
                         DeleteShader(handle),
                         DeleteModel(handle)};
  for (std::size_t call = 0; call < std::size(results); ++call) {
    EXPECT_EQ(results[call], -1) << "operation " << call << " accepted a stale handle";
  }
  EXPECT_EQ(detail::LastFailure(), detail::Reason::kBadHandle)
      << detail::ReasonName(detail::LastFailure());
}

// The counter sees the library's calls at all: one instance and one device while it is up.
void ExpectCounterSeesTheLibrary() {
  const VulkanCounts live = LiveVulkanObjects();
  EXPECT_EQ(live[VulkanKind::kInstance], 1) << Describe(live);
  EXPECT_EQ(live[VulkanKind::kDevice], 1) << Describe(live);
  EXPECT_GT(live[VulkanKind::kDeviceMemory], 0) << Describe(live);
}

// Every handle issued in a test, so that a reissued value (handle confusion: an old handle
// naming a new object) shows. Room is reserved up front so that keeping the record does not
// itself grow resident memory during the measurement.
class IssuedHandles {
 public:
  IssuedHandles() { issued_.reserve(kRoom); }

  void Add(Handle handle) {
    ASSERT_GE(handle, 1);
    ASSERT_LT(issued_.size(), kRoom);
    issued_.push_back(handle);
  }

  void ExpectAllDistinct() {
    std::sort(issued_.begin(), issued_.end());
    const auto twice = std::adjacent_find(issued_.begin(), issued_.end());
    EXPECT_TRUE(twice == issued_.end()) << "handle " << *twice << " was issued twice";
  }

 private:
  static constexpr std::size_t kRoom = std::size_t{64} * 1024;
  std::vector<Handle> issued_;
};

class ResourceCycles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SetWindowedMode(true), 0);
    ASSERT_EQ(InitializeLibrary(), 0) << "the headless library did not start";
    ExpectCounterSeesTheLibrary();
    validationBefore_ = detail::ValidationMessageCount();
  }

  void TearDown() override {
    issued_.ExpectAllDistinct();
    EXPECT_EQ(ShutdownLibrary(), 0);
    const VulkanCounts left = LiveVulkanObjects();
    EXPECT_EQ(left.Total(), 0) << "left after shut-down: " << Describe(left);
    EXPECT_EQ(detail::ValidationMessageCount(), validationBefore_)
        << "the validation layer reported something; see Log.txt";
  }

  // Runs `cycle` for warmUp cycles, then for cycles more, and checks that neither resident
  // memory (by more than residentBound) nor any kind of live Vulkan object grew in between.
  template <typename Cycle>
  void ExpectSteadyOver(int warmUp, int cycles, std::int64_t residentBound, Cycle&& cycle) {
    for (int i = 0; i < warmUp && !HasFatalFailure(); ++i) cycle(i);
    PresentFrames(kFramesToSettle);
    const VulkanCounts objectsBefore = LiveVulkanObjects();
    const std::int64_t residentBefore = ResidentBytes();
    for (int i = warmUp; i < warmUp + cycles && !HasFatalFailure(); ++i) cycle(i);
    PresentFrames(kFramesToSettle);
    const VulkanCounts objectsAfter = LiveVulkanObjects();
    const std::int64_t residentAfter = ResidentBytes();
    EXPECT_EQ(objectsAfter, objectsBefore)
        << "live Vulkan objects grew by " << DescribeDifference(objectsBefore, objectsAfter);
    EXPECT_TRUE(ResidentGrowthBelow(residentBefore, residentAfter, residentBound))
        << "over " << cycles << " cycles";
  }

  std::uint32_t validationBefore_ = 0;
  IssuedHandles issued_;
};

// Light slots are reused from the lowest free one, so three lights created and deleted per cycle
// run the same three slots through every generation: 10,000 cycles reuse each slot 10,000 times.
// A light holds no heap memory, so any steady growth is a leak elsewhere; 2 MiB is allocator
// noise, while the log line of a refusal (about 60 bytes, 13 per check) leaking in memory would
// not fit either.
TEST_F(ResourceCycles, LightsCreatedAndDeletedTenThousandTimesKeepStaleHandlesRefused) {
  constexpr int kCycles = 10000;
  constexpr int kStaleCheckEvery = 250;
  std::vector<Handle> stale;
  ExpectSteadyOver(kCycles / 10, kCycles, 2 * kMebibyte, [&](int cycle) {
    const Handle directional = CreateDirectionalLight({-1.0F, -1.0F, 0.0F});
    const Handle point = CreatePointLight({0.0F, 0.0F, 0.0F}, 1000.0F, 0.86F, 0.0F, 0.0F);
    const Handle spot = CreateSpotLight({0.0F, 0.0F, 0.0F}, {0.0F, -1.0F, 0.0F}, 0.7F, 0.6F,
                                        1000.0F, 0.391586F, 0.001662F, 0.0F);
    for (Handle light : {directional, point, spot}) issued_.Add(light);
    ASSERT_EQ(SetLightPosition(point, {600.0F, 0.0F, 0.0F}), 0);
    ASSERT_EQ(SetLightDirection(spot, {0.0F, -700.0F, 0.0F}), 0);
    ASSERT_EQ(SetLightDiffuse(spot, {0.0F, 1.0F, 0.0F, 0.0F}), 0);
    if (cycle % kStaleCheckEvery == 0) {
      // The lights are in use by a frame when they go.
      ASSERT_EQ(ClearDrawTarget(), 0);
      ASSERT_EQ(Present(), 0);
    }
    for (Handle light : {directional, point, spot}) ASSERT_EQ(DeleteLight(light), 0);
    if (cycle % kStaleCheckEvery == 0) {
      stale.insert(stale.end(), {directional, point, spot});
      for (Handle old : stale) ExpectRefusedEverywhere(old);
    }
  });
}

// A fixed-seed random run of creations and deletions against a model of the live set: every
// live handle works, every deleted one is refused, and the library runs out of room exactly
// when the model says the pool is full.
TEST_F(ResourceCycles, RandomLightTrafficMatchesAModelOfTheLiveSet) {
  std::mt19937 random(20240607);
  std::vector<Handle> live;
  std::vector<Handle> deleted;
  // The default light holds one slot from the start.
  const Handle defaultLight = GetDefaultLight();
  ASSERT_GE(defaultLight, 1);
  live.push_back(defaultLight);
  issued_.Add(defaultLight);
  int refusedForRoom = 0;
  for (int step = 0; step < 20000; ++step) {
    const bool create = live.empty() || random() % 100 < 55;
    if (create) {
      const Handle light = CreatePointLight({1.0F, 2.0F, 3.0F}, 100.0F, 1.0F, 0.0F, 0.0F);
      if (light == kInvalidHandle) {
        EXPECT_EQ(detail::LastFailure(), detail::Reason::kNoRoom);
        ++refusedForRoom;
        ASSERT_GT(live.size(), 1u);
        continue;
      }
      issued_.Add(light);
      live.push_back(light);
    } else {
      const std::size_t index = random() % live.size();
      ASSERT_EQ(DeleteLight(live[index]), 0);
      deleted.push_back(live[index]);
      live[index] = live.back();
      live.pop_back();
    }
    if (step % 1000 == 0) {
      for (Handle light : live) EXPECT_EQ(SetLightAmbient(light, kSomeColor), 0) << light;
      for (std::size_t i = deleted.size() > 20 ? deleted.size() - 20 : 0; i < deleted.size(); ++i) {
        ExpectRefusedEverywhere(deleted[i]);
      }
      PresentFrames(1);
    }
  }
  // The walk drifts towards a full pool, so the room limit is met and then left again.
  EXPECT_GT(refusedForRoom, 0);
  for (Handle light : live) EXPECT_EQ(DeleteLight(light), 0);
  for (Handle light : live) ExpectRefusedEverywhere(light);
}

// The demo's shader pair loaded, selected and deleted 3,000 times; every 100th pair also draws
// the demo's box, so pipelines are built for it and retired with it. The two files are 12 KiB of
// SPIR-V, and the driver keeps more than that per shader module: leaking one pair per cycle would
// grow memory by more than 36 MiB. The bound is 12 MiB: the driver's code memory for the
// pipelines it compiles settles only slowly (up to 6 MiB of drift seen over 1,000 cycles).
TEST_F(ResourceCycles, ShaderPairsLoadedAndDeletedThousandsOfTimes) {
  constexpr int kCycles = 3000;
  constexpr int kDrawEvery = 100;
  const std::string vertexFile = RunFile("normal_mesh_lights_vs.spv");
  const std::string pixelFile = RunFile("normal_mesh_lights_ps.spv");
  const Handle model = LoadModel(RunFile("normal_box.gltf").c_str());
  ASSERT_GE(model, 1);
  ASSERT_EQ(SetUserShaderMode(true), 0);
  std::vector<Handle> stale;
  ExpectSteadyOver(kCycles / 10, kCycles, 12 * kMebibyte, [&](int cycle) {
    const Handle vertex = LoadVertexShader(vertexFile.c_str());
    const Handle pixel = LoadPixelShader(pixelFile.c_str());
    ASSERT_GE(vertex, 1);
    ASSERT_GE(pixel, 1);
    issued_.Add(vertex);
    issued_.Add(pixel);
    ASSERT_EQ(SelectVertexShader(vertex), 0);
    ASSERT_EQ(SelectPixelShader(pixel), 0);
    if (cycle % kDrawEvery == 0) {
      ASSERT_EQ(ClearDrawTarget(), 0);
      ASSERT_EQ(DrawModel(model), 0);
      ASSERT_EQ(Present(), 0);
    }
    // Deleted while selected and (every 100th time) while a frame that used them is in flight.
    ASSERT_EQ(DeleteShader(vertex), 0);
    ASSERT_EQ(DeleteShader(pixel), 0);
    if (cycle % kDrawEvery == 0) {
      stale.insert(stale.end(), {vertex, pixel});
      for (Handle old : stale) ExpectRefusedEverywhere(old);
    }
  });
  ASSERT_EQ(DeleteModel(model), 0);
}

// Models loaded and deleted 3,000 times: the demo's box (two 512 x 512 textures, 2 MiB of
// texels) every 50th cycle, a corpus cube with one such texture every tenth, and the small corpus
// box with its buffer in a data URI otherwise. Leaking the box or the cube each time they come
// would grow memory by more than 100 MiB, against a bound of 16 MiB; a leak of the small box is
// seen by the count of live buffers and device memory.
TEST_F(ResourceCycles, ModelsLoadedAndDeletedThousandsOfTimes) {
  constexpr int kCycles = 3000;
  const std::string demoBox = RunFile("normal_box.gltf");
  const std::string cube = CorpusFile("models/Cube-gltf/Cube.gltf");
  const std::string smallBox = CorpusFile("models/Box-embedded/Box.gltf");
  std::vector<Handle> stale;
  ExpectSteadyOver(300, kCycles, 16 * kMebibyte, [&](int cycle) {
    const std::string& file = cycle % 50 == 0 ? demoBox : cycle % 10 == 0 ? cube : smallBox;
    const Handle model = LoadModel(file.c_str());
    ASSERT_GE(model, 1) << file;
    issued_.Add(model);
    ASSERT_EQ(SetModelRotation(model, 0.0F, 0.002F * static_cast<float>(cycle), 0.0F), 0);
    if (cycle % 25 == 0) {
      ASSERT_EQ(ClearDrawTarget(), 0);
      ASSERT_EQ(DrawModel(model), 0);
      ASSERT_EQ(Present(), 0);
    }
    ASSERT_EQ(DeleteModel(model), 0);
    if (cycle % 250 == 0) {
      stale.push_back(model);
      for (Handle old : stale) ExpectRefusedEverywhere(old);
    }
  });
}

// A full pool of models deleted between two frames: far more retired Vulkan objects than one
// frame's deferred-deletion queue holds, all while the last frame may still read them.
TEST_F(ResourceCycles, AFullPoolDeletedBetweenTwoFramesLeavesNothingBehind) {
  const std::string file = CorpusFile("models/Box-embedded/Box.gltf");
  // The first draw builds the library's pipeline, which stays until shut-down.
  const Handle first = LoadModel(file.c_str());
  ASSERT_GE(first, 1);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(first), 0);
  ASSERT_EQ(Present(), 0);
  ASSERT_EQ(DeleteModel(first), 0);
  PresentFrames(kFramesToSettle);
  const VulkanCounts before = LiveVulkanObjects();
  std::vector<Handle> models;
  for (;;) {
    const Handle model = LoadModel(file.c_str());
    if (model == kInvalidHandle) break;
    models.push_back(model);
    ASSERT_LE(models.size(), 4096u) << "the model pool never filled up";
  }
  EXPECT_EQ(detail::LastFailure(), detail::Reason::kNoRoom);
  ASSERT_GT(models.size(), 1u);
  EXPECT_GE(LiveVulkanObjects()[VulkanKind::kBuffer] - before[VulkanKind::kBuffer],
            static_cast<std::int64_t>(models.size()))
      << "every model holds at least one buffer of its own";
  ASSERT_EQ(ClearDrawTarget(), 0);
  for (Handle model : models) ASSERT_EQ(DrawModel(model), 0);
  ASSERT_EQ(Present(), 0);
  // Their objects fill the retire queues many times over; the device is waited for once, not
  // once per full queue (which made a model with thousands of textures take seconds to delete).
  const std::int64_t waitsBefore = game::robust::DeviceWaits();
  for (Handle model : models) ASSERT_EQ(DeleteModel(model), 0);
  EXPECT_LE(game::robust::DeviceWaits() - waitsBefore, 1);
  PresentFrames(kFramesToSettle);
  EXPECT_EQ(LiveVulkanObjects(), before)
      << "left behind: " << DescribeDifference(before, LiveVulkanObjects());
  for (Handle model : models) ExpectRefusedEverywhere(model);
}

// Start-up and shut-down 50 times, each run loading the demo's files, drawing a few frames and
// leaving objects for shut-down to delete. Every shut-down leaves no Vulkan object at all, the
// handles of earlier runs stay refused in later ones, and memory is steady across runs: the
// device's own memory for the box's textures alone (2 MiB) leaking per run would make 80 MiB
// over the 40 measured runs, against a bound of 8 MiB.
TEST(LibraryRestarts, FiftyStartsAndShutDownsLeaveNothingBehind) {
  constexpr int kRuns = 50;
  constexpr int kWarmUpRuns = 10;
  const std::uint32_t validationBefore = detail::ValidationMessageCount();
  IssuedHandles issued;
  std::vector<Handle> earlierRuns;
  std::int64_t residentAfterWarmUp = 0;
  for (int run = 0; run < kRuns && !::testing::Test::HasFatalFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(SetWindowedMode(true), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(InitializeLibrary(), 0) << "a second start-up call must report success at once";
    ExpectCounterSeesTheLibrary();
    for (Handle old : earlierRuns) ExpectRefusedEverywhere(old);

    const Handle vertex = LoadVertexShader(RunFile("normal_mesh_lights_vs.spv").c_str());
    const Handle pixel = LoadPixelShader(RunFile("normal_mesh_lights_ps.spv").c_str());
    const Handle model = LoadModel(RunFile("normal_box.gltf").c_str());
    const Handle light = CreatePointLight({0.0F, 0.0F, 600.0F}, 1000.0F, 0.86F, 0.0F, 0.0F);
    for (Handle handle : {vertex, pixel, model, light, GetDefaultLight()}) issued.Add(handle);
    ASSERT_EQ(SetUserShaderMode(true), 0);
    ASSERT_EQ(SelectVertexShader(vertex), 0);
    ASSERT_EQ(SelectPixelShader(pixel), 0);
    ASSERT_EQ(SelectDrawTarget(kBackBuffer), 0);
    ASSERT_EQ(PlaceCamera({400.0F, 200.0F, -400.0F}, {0.0F, 0.0F, 0.0F}), 0);
    for (int frame = 0; frame < 2; ++frame) {
      ASSERT_EQ(ProcessMessages(), 0);
      ASSERT_EQ(ClearDrawTarget(), 0);
      ASSERT_EQ(DrawModel(model), 0);
      ASSERT_EQ(Present(), 0);
    }
    // Half the runs delete what they made; the other half leave it all to shut-down.
    if (run % 2 == 0) {
      ASSERT_EQ(DeleteLight(light), 0);
      ASSERT_EQ(DeleteShader(vertex), 0);
      ASSERT_EQ(DeleteShader(pixel), 0);
      ASSERT_EQ(DeleteModel(model), 0);
    }
    earlierRuns.insert(earlierRuns.end(), {vertex, pixel, model, light, GetDefaultLight()});

    ASSERT_EQ(ShutdownLibrary(), 0);
    EXPECT_EQ(ShutdownLibrary(), -1) << "a second shut-down must be refused";
    const VulkanCounts left = LiveVulkanObjects();
    EXPECT_EQ(left.Total(), 0) << "left after shut-down: " << Describe(left);
    if (run + 1 == kWarmUpRuns) residentAfterWarmUp = ResidentBytes();
  }
  const std::int64_t residentAtEnd = ResidentBytes();
  ASSERT_GT(residentAfterWarmUp, 0);
  EXPECT_TRUE(ResidentGrowthBelow(residentAfterWarmUp, residentAtEnd, 8 * kMebibyte))
      << "over " << kRuns - kWarmUpRuns << " runs";
  EXPECT_EQ(detail::ValidationMessageCount(), validationBefore);
  issued.ExpectAllDistinct();
  // With the library down, every earlier handle is refused as well (for not being up).
  EXPECT_EQ(DeleteModel(earlierRuns.back()), -1);
}

}  // namespace
}  // namespace game::robust
