/*
 * Maps large buffers in one madvise call before they are written, on systems whose headers define
 * MADV_POPULATE_WRITE.
 */
#include "prefault.h"

#include <sys/mman.h>
#include <unistd.h>

namespace game::detail {

void PrefaultForWrite(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (data == nullptr || bytes < kPrefaultMinBytes) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Bytes up to the first page boundary, 0 when data is aligned. With 4096-byte pages, an address
  // 16 past a boundary and 1048576 bytes, lead is 4080 and whole is 255 pages.
  const std::size_t lead = (page - reinterpret_cast<std::uintptr_t>(data) % page) % page;
  if (bytes <= lead) return;
  const std::size_t whole = (bytes - lead) / page * page;
  // A failure (EINVAL before Linux 5.14) only means the pages fault in one by one as before.
  if (whole > 0) ::madvise(static_cast<std::uint8_t*>(data) + lead, whole, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The new storage is mapped before the old bytes are copied in. The final resize fits the reserved
// capacity, so it only zeroes the added tail.
void ResizePrefaulted(std::vector<std::uint8_t>& out, std::size_t bytes) {
  if (bytes > out.capacity() && bytes >= kPrefaultMinBytes) {
    std::vector<std::uint8_t> fresh;
    fresh.reserve(bytes);
    PrefaultForWrite(fresh.data(), bytes);
    fresh.assign(out.begin(), out.end());
    out.swap(fresh);
  }
  out.resize(bytes);
}

}  // namespace game::detail
