// Paces presenting to the display's refresh where the presentation engine does not (Mesa's
// software path under X presents as fast as it can, whatever the present mode).
#pragma once

#include <cstdint>

namespace game::detail {

class FramePacer {
 public:
  // refreshHz <= 0 means unknown: 60 Hz is assumed.
  void Start(int refreshHz);
  // Sleeps until the next refresh deadline. A caller that fell more than a period behind does
  // not sprint to catch up: the deadlines restart from now.
  void WaitForNextFrame();
  std::int64_t PeriodNanoseconds() const { return period_; }

 private:
  std::int64_t period_ = 0;
  std::int64_t nextDeadline_ = 0;
};

std::int64_t MonotonicNanoseconds();

}  // namespace game::detail
