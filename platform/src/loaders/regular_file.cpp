/*
 * Opens a file, checks its size against the cap, allocates and reads, carrying the outcome in one
 * reason so that failures after the open still pass through the close.
 */
#include "regular_file.h"

#include <new>

#include "files.h"
#include "prefault.h"

namespace game::detail {

Reason ReadRegularFile(const std::string& path, std::size_t maxBytes,
                       std::vector<std::uint8_t>& out, std::string* detail) {
  // Cleared before the open, because the failure path below returns early and must leave out empty
  // too.
  out.clear();
  os::File file;
  std::uint64_t size = 0;
  os::FileFailure failure;
  if (!os::OpenRegularFileToRead(path.c_str(), file, size, failure)) {
    if (detail != nullptr) *detail = failure.cause;
    switch (failure.problem) {
      case os::FileProblem::kNotFound:
        return Reason::kFileNotFound;
      case os::FileProblem::kNotRegular:
        return Reason::kNotRegularFile;
      default:
        return Reason::kFileUnreadable;
    }
  }
  Reason reason = Reason::kNone;
  // Compared at 64 bits, before the cast to size_t below; a file of exactly maxBytes passes.
  if (size > maxBytes) {
    reason = Reason::kFileTooLarge;
    if (detail != nullptr) {
      *detail = std::to_string(size) + " bytes, more than " + std::to_string(maxBytes);
    }
  }
  if (reason == Reason::kNone) {
    try {
      ResizePrefaulted(out, static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      reason = Reason::kOutOfMemory;
    }
  }
  // A file that shrank while being read is as unreadable as one that fails.
  if (reason == Reason::kNone && !os::ReadExactly(file, out.data(), out.size())) {
    reason = Reason::kFileUnreadable;
  }
  os::CloseFile(file);
  // A failed read may have left part of the file, or zeros, in the buffer, so the caller gets no
  // bytes with a failure.
  if (reason != Reason::kNone) out.clear();
  return reason;
}

}  // namespace game::detail
