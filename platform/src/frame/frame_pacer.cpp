/*
 * Holds a caller to a fixed frame period by sleeping until absolute times on the monotonic clock.
 * Start must come first: it sets the period and the first deadline, and a wait then moves that
 * deadline on by one period.
 */
#include "frame_pacer.h"

#include <cerrno>
#include <ctime>

namespace game::detail {
namespace {

constexpr int kUnknownRefreshHz = 60;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

void FramePacer::Start(int refreshHz) {
  if (refreshHz <= 0) refreshHz = kUnknownRefreshHz;
  period_ = kNanosecondsPerSecond / refreshHz;
  nextDeadline_ = MonotonicNanoseconds() + period_;
}

void FramePacer::WaitForNextFrame() {
  if (period_ <= 0) return;
  std::int64_t now = MonotonicNanoseconds();
  // At 60 Hz the period is 16666666 ns: a caller 10 ms late goes on without sleeping and keeps the
  // old deadlines, one 17 ms late gets new ones.
  if (now >= nextDeadline_ + period_) {
    nextDeadline_ = now + period_;
    return;
  }
  if (now < nextDeadline_) {
    // An absolute deadline does not drift by the time spent between frames.
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(nextDeadline_ / kNanosecondsPerSecond);
    deadline.tv_nsec = static_cast<long>(nextDeadline_ % kNanosecondsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
  nextDeadline_ += period_;
}

}  // namespace game::detail
