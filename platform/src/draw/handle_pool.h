// Fixed pools of objects named by integer handles. A handle packs the kind of object, the slot's
// generation and the slot index, so a lookup that compares the whole handle refuses stale,
// wrong-kind and made-up handles without any extra bookkeeping.
#pragma once

#include <array>
#include <cstdint>

#include "game/game.h"

namespace game::detail {

// Never 0 (kind is at least 1), so no issued handle collides with kBackBuffer or -1.
enum class HandleKind : std::uint32_t { kShader = 1, kModel = 2, kLight = 3 };

inline constexpr std::uint32_t kHandleSlotBits = 12;
inline constexpr std::uint32_t kHandleGenerationBits = 16;
inline constexpr std::uint32_t kHandleMaxSlots = 1u << kHandleSlotBits;
inline constexpr std::uint32_t kHandleGenerationMask = (1u << kHandleGenerationBits) - 1u;

constexpr Handle MakeHandle(HandleKind kind, std::uint32_t generation, std::uint32_t slot) {
  return static_cast<Handle>(
      (static_cast<std::uint32_t>(kind) << (kHandleSlotBits + kHandleGenerationBits)) |
      ((generation & kHandleGenerationMask) << kHandleSlotBits) | slot);
}

template <typename T, std::uint32_t kCapacity>
class HandlePool {
  static_assert(kCapacity > 0 && kCapacity <= kHandleMaxSlots);

 public:
  explicit HandlePool(HandleKind kind) : kind_(kind) {}

  // A fresh, value-initialised object; kInvalidHandle when every slot is taken. Slots are handed
  // out in turn rather than lowest first, so one slot is not reused on every create-delete cycle
  // and its generations last far longer.
  Handle Allocate() {
    for (std::uint32_t step = 0; step < kCapacity; ++step) {
      const std::uint32_t slot = (next_ + step) % kCapacity;
      if (!live_[slot] && !retired_[slot]) {
        live_[slot] = true;
        objects_[slot] = T{};
        ++count_;
        next_ = (slot + 1u) % kCapacity;
        return MakeHandle(kind_, generations_[slot], slot);
      }
    }
    return kInvalidHandle;
  }

  // The object of a live handle of this pool's kind, or nullptr.
  T* Find(Handle handle) {
    const std::int32_t slot = SlotOf(handle);
    return slot < 0 ? nullptr : &objects_[static_cast<std::uint32_t>(slot)];
  }
  const T* Find(Handle handle) const {
    const std::int32_t slot = SlotOf(handle);
    return slot < 0 ? nullptr : &objects_[static_cast<std::uint32_t>(slot)];
  }

  // Frees the slot and retires the handle for good; false (nothing changes) for a bad handle.
  bool Release(Handle handle) {
    const std::int32_t slot = SlotOf(handle);
    if (slot < 0) return false;
    const auto index = static_cast<std::uint32_t>(slot);
    live_[index] = false;
    objects_[index] = T{};
    // A generation counter that would wrap would hand out an old handle again: the slot retires
    // instead, for the life of the process.
    if (generations_[index] == kHandleGenerationMask) {
      retired_[index] = true;
    } else {
      ++generations_[index];
    }
    --count_;
    return true;
  }

  // Frees every slot; handles issued before stay refused (generations keep counting).
  void Clear() {
    for (std::uint32_t slot = 0; slot < kCapacity; ++slot) {
      if (live_[slot]) Release(MakeHandle(kind_, generations_[slot], slot));
    }
  }

  std::uint32_t Count() const { return count_; }
  static constexpr std::uint32_t Capacity() { return kCapacity; }

  // Visits every live object with its handle, in slot order. The walk ends at the last live
  // object (this runs every frame over the lights, most of whose slots are empty); the visitor
  // must not allocate or release.
  template <typename Visitor>
  void ForEach(Visitor&& visit) {
    for (std::uint32_t slot = 0, seen = 0; seen < count_; ++slot) {
      if (!live_[slot]) continue;
      ++seen;
      visit(MakeHandle(kind_, generations_[slot], slot), objects_[slot]);
    }
  }
  template <typename Visitor>
  void ForEach(Visitor&& visit) const {
    for (std::uint32_t slot = 0, seen = 0; seen < count_; ++slot) {
      if (!live_[slot]) continue;
      ++seen;
      visit(MakeHandle(kind_, generations_[slot], slot), objects_[slot]);
    }
  }

 private:
  std::int32_t SlotOf(Handle handle) const {
    if (handle <= 0) return -1;
    const auto bits = static_cast<std::uint32_t>(handle);
    const std::uint32_t slot = bits & (kHandleMaxSlots - 1u);
    if (slot >= kCapacity || !live_[slot]) return -1;
    if (MakeHandle(kind_, generations_[slot], slot) != handle) return -1;
    return static_cast<std::int32_t>(slot);
  }

  HandleKind kind_;
  std::array<T, kCapacity> objects_{};
  std::array<std::uint32_t, kCapacity> generations_{};
  std::array<bool, kCapacity> live_{};
  std::array<bool, kCapacity> retired_{};
  std::uint32_t count_ = 0;
  std::uint32_t next_ = 0;  // where the next Allocate starts looking
};

}  // namespace game::detail
