// Fresh memory on a virtual machine costs a trap into the hypervisor for every page the first
// time it is touched, as much as decoding into it. Asking the kernel to map a whole range at once
// costs less, and the decoders and mip builders then write into pages that are already there
// (bench/README.md, "Figures behind the code's comments"). Portable interface; the POSIX
// implementation is posix/prefault.cpp (madvise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace game::detail {

// Ranges below this are left to ordinary faults: the call would cost more than it saves.
inline constexpr std::size_t kPrefaultMinBytes = std::size_t{1} << 20;

// Maps the whole pages inside [data, data + bytes) for writing, when the kernel can; otherwise
// (an old kernel, a mapping that refuses it) nothing happens and the pages fault in as written.
void PrefaultForWrite(void* data, std::size_t bytes);

// out.resize(bytes) with the new storage mapped in one call before it is zeroed. Throws
// std::bad_alloc as resize does.
void ResizePrefaulted(std::vector<std::uint8_t>& out, std::size_t bytes);

}  // namespace game::detail
