/*
 * Worker threads and the caller take job indices from one shared atomic counter, so a job is
 * handled by a single thread and its fields need no lock. The jobs vector must keep its size and
 * place until the call returns.
 */
#include "parallel_decode.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "usable_cores.h"

namespace game::detail {
namespace {

void DecodeJobs(std::vector<DecodeJob>& jobs, const ImageLimits& limits,
                std::atomic<std::size_t>& next) {
  // With three jobs the counter hands out 0, 1 and 2; a thread that draws 3 or more stops.
  for (std::size_t index = next.fetch_add(1); index < jobs.size(); index = next.fetch_add(1)) {
    DecodeJob& job = jobs[index];
    try {
      Status status = DecodeImage(job.bytes, job.size, limits, job.image, &job.source);
      job.reason = status.reason;
      job.detail = std::move(status.detail);
    } catch (const std::bad_alloc&) {
      job.image = ImageData{};
      job.reason = Reason::kOutOfMemory;
    }
  }
}

}  // namespace

unsigned DecodeInParallel(std::vector<DecodeJob>& jobs, const ImageLimits& limits,
                          unsigned workers) {
  if (jobs.empty()) return 0;
  if (workers == 0) workers = UsableCores();
  // For example, 20 jobs and 16 workers give 8 threads.
  workers = std::min({workers, kMaxDecodeWorkers, static_cast<unsigned>(jobs.size())});
  std::atomic<std::size_t> next{0};
  std::thread helpers[kMaxDecodeWorkers];
  unsigned started = 1;  // the calling thread
  for (; started < workers; ++started) {
    try {
      helpers[started] = std::thread(DecodeJobs, std::ref(jobs), std::cref(limits), std::ref(next));
    } catch (const std::system_error&) {
      break;  // fewer threads: the jobs still all run, on the ones there are
    }
  }
  DecodeJobs(jobs, limits, next);
  // The helpers hold references to next, a local here, so they must end before it goes out of
  // scope.
  for (unsigned i = 1; i < started; ++i) helpers[i].join();
  return started;
}

}  // namespace game::detail
