// How the glTF sections report a refused model: LoadFailure, thrown by Fail and caught once, in
// LoadModelDataFromMemory, which turns it into the returned reason and detail.
#pragma once

#include <string>
#include <utility>

#include "reasons.h"

namespace game::detail {

class LoadFailure {
 public:
  LoadFailure(Reason reason, std::string detail) : reason_(reason), detail_(std::move(detail)) {}
  Reason reason() const { return reason_; }
  const std::string& detail() const { return detail_; }

 private:
  Reason reason_;
  std::string detail_;
};

[[noreturn]] inline void Fail(Reason reason, std::string detail) {
  throw LoadFailure(reason, std::move(detail));
}

}  // namespace game::detail
