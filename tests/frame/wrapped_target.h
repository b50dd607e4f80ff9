// A test double's base: the running library's present target, wrapped. Every call goes to the
// real target; a double overrides only the steps it makes fail or answer otherwise.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core_state.h"
#include "present_target.h"
#include "running_library.h"

namespace game::test {

// Stands between the library and its present target by holding the target it replaces and passing
// each virtual call on with the same arguments and result. Install swaps a double into the core
// record's slot, so the library's later calls through that slot reach the double first. A double
// gets the real behaviour of a step by calling the WrappedTarget version from its override. Calls
// the inner target makes on itself do not come back through the double.
class WrappedTarget : public detail::PresentTarget {
 public:
  using Status = detail::Status;

  explicit WrappedTarget(std::unique_ptr<PresentTarget> inner) : inner_(std::move(inner)) {}
  WrappedTarget(const WrappedTarget&) = delete;
  WrappedTarget& operator=(const WrappedTarget&) = delete;
  ~WrappedTarget() override = default;

  // Wraps the running library's target in a Double made from it and args.
  template <typename Double, typename... Args>
  static void Install(Args&&... args) {
    // A reference, so that the assignment below replaces the library's own pointer and not a local
    // one.
    auto& target = detail::CoreRecord().target;
    // A fatal failure returns from Install alone; the calling test runs on unless it checks for
    // it.
    ASSERT_NE(target, nullptr);
    // The slot is null while the Double is being constructed, so its constructor must use the
    // pointer it is given. A second Install wraps the first double, and the newest sees calls
    // first.
    target = std::make_unique<Double>(std::move(target), std::forward<Args>(args)...);
  }

  bool Windowed() const override { return inner_->Windowed(); }
  const char* FormatLabel() const override { return inner_->FormatLabel(); }
  VkPresentModeKHR PresentMode() const override { return inner_->PresentMode(); }
  VkExtent2D Extent() const override { return inner_->Extent(); }
  void RequestExtent(VkExtent2D extent) override { inner_->RequestExtent(extent); }
  VkExtent2D WantedExtent() override { return inner_->WantedExtent(); }
  bool NeedsRebuild() override { return inner_->NeedsRebuild(); }
  Status Rebuild(VkExtent2D extent) override { return inner_->Rebuild(extent); }
  bool ZeroSized() const override { return inner_->ZeroSized(); }
  const char* RebuildSubject() const override { return inner_->RebuildSubject(); }
  bool Acquire(std::uint32_t slot, VkSemaphore acquired, Status& failure) override {
    return inner_->Acquire(slot, acquired, failure);
  }
  detail::TargetImage Color() const override { return inner_->Color(); }
  const detail::DepthBuffer& Depth() const override { return inner_->Depth(); }
  VkImageLayout EndRendering(VkCommandBuffer commands, bool capture) override {
    return inner_->EndRendering(commands, capture);
  }
  void FinishCommands(VkCommandBuffer commands, bool capture) override {
    inner_->FinishCommands(commands, capture);
  }
  detail::SubmitSync PrepareSubmit(VkSemaphore acquired) override {
    return inner_->PrepareSubmit(acquired);
  }
  Status Present(bool showAtOnce) override { return inner_->Present(showAtOnce); }
  Status ShowPending() override { return inner_->ShowPending(); }

 private:
  // Sole owner of the wrapped target, which is destroyed with the wrapper. Must not be null, since
  // the forwarding methods dereference it unchecked.
  std::unique_ptr<PresentTarget> inner_;
};

}  // namespace game::test
