// Parallel image decoding: whatever the number of workers, every job ends with exactly what
// DecodeImage gives for its bytes on one thread, failures included, each in its own slot.
#include "parallel_decode.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "image_decode.h"
#include "model_fixture.h"

namespace game::detail {
namespace {

const std::filesystem::path kCorpus = GAME_TEST_CORPUS_DIR;

std::vector<std::uint8_t> ReadCorpus(const char* relative) {
  std::ifstream in(kCorpus / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Encoded images of every outcome: decodable PNGs and a JPEG of different sizes, a header
// claiming too many pixels, bytes that are no image, an empty one.
std::vector<std::vector<std::uint8_t>> Inputs() {
  std::vector<std::vector<std::uint8_t>> inputs;
  inputs.push_back(testing_models::TinyPng());
  inputs.push_back(ReadCorpus("models/Cube-gltf/Cube_BaseColor.png"));
  inputs.push_back(testing_models::PngHeaderClaiming(1u << 20, 1u << 20));
  inputs.push_back(ReadCorpus("models/ClearCoatTest-gltf/PlasticWrap_normals.jpg"));
  inputs.push_back({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  inputs.push_back({});
  inputs.push_back(ReadCorpus("invalid/validator/image/png_eos.png"));
  inputs.push_back(testing_models::TinyPng());
  return inputs;
}

std::vector<DecodeJob> JobsFor(const std::vector<std::vector<std::uint8_t>>& inputs) {
  std::vector<DecodeJob> jobs(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    jobs[i].bytes = inputs[i].empty() ? nullptr : inputs[i].data();
    jobs[i].size = inputs[i].size();
  }
  return jobs;
}

TEST(ParallelDecode, EveryWorkerCountGivesTheOneThreadResultsInTheirOwnSlots) {
  const std::vector<std::vector<std::uint8_t>> inputs = Inputs();
  ASSERT_GT(inputs[1].size(), 100U) << "corpus image missing";
  ASSERT_GT(inputs[3].size(), 100U) << "corpus image missing";
  std::vector<DecodeJob> expected = JobsFor(inputs);
  for (DecodeJob& job : expected) {
    Status status = DecodeImage(job.bytes, job.size, ImageLimits{}, job.image, &job.source);
    job.reason = status.reason;
    job.detail = std::move(status.detail);
  }
  // The table must hold both outcomes, or it shows nothing.
  EXPECT_EQ(expected[0].reason, Reason::kNone);
  EXPECT_EQ(expected[3].reason, Reason::kNone);
  EXPECT_EQ(expected[2].reason, Reason::kModelImageTooLarge);
  EXPECT_EQ(expected[4].reason, Reason::kModelBadImage);

  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
  const unsigned cores = static_cast<unsigned>(CPU_COUNT(&mask));
  for (unsigned workers : {1U, 2U, 3U, 8U, 64U, 0U}) {
    std::vector<DecodeJob> jobs = JobsFor(inputs);
    const unsigned used = DecodeInParallel(jobs, ImageLimits{}, workers);
    const unsigned asked = workers == 0 ? cores : workers;
    EXPECT_EQ(used, std::min({asked, kMaxDecodeWorkers, static_cast<unsigned>(jobs.size())}))
        << workers << " workers";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(testing::Message() << workers << " workers, job " << i);
      EXPECT_EQ(jobs[i].reason, expected[i].reason);
      EXPECT_EQ(jobs[i].detail, expected[i].detail);
      EXPECT_STREQ(jobs[i].source.format, expected[i].source.format);
      EXPECT_EQ(jobs[i].source.width, expected[i].source.width);
      EXPECT_EQ(jobs[i].image.width, expected[i].image.width);
      EXPECT_EQ(jobs[i].image.height, expected[i].image.height);
      EXPECT_TRUE(jobs[i].image.rgba == expected[i].image.rgba);
    }
  }
}

// Left to choose, the decode runs on as many threads as the process has cores to run on: pinned to
// one core of a large machine it starts no helper, on two it starts one.
TEST(ParallelDecode, ChosenWorkerCountFollowsTheCoresThisThreadMayRunOn) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  }
  const std::vector<std::vector<std::uint8_t>> inputs(6, testing_models::TinyPng());
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > allowed.size()) continue;  // a one-core machine has only the first case
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &pinned);
    ASSERT_EQ(sched_setaffinity(0, sizeof(pinned), &pinned), 0);
    std::vector<DecodeJob> jobs = JobsFor(inputs);
    const unsigned used = DecodeInParallel(jobs, ImageLimits{}, 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
    EXPECT_EQ(used, count) << "pinned to " << count << " cores";
    for (const DecodeJob& job : jobs) EXPECT_EQ(job.reason, Reason::kNone);
  }
}

TEST(ParallelDecode, NoJobsStartsNoThread) {
  std::vector<DecodeJob> jobs;
  EXPECT_EQ(DecodeInParallel(jobs, ImageLimits{}, 4), 0U);
}

}  // namespace
}  // namespace game::detail
