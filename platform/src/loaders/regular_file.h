// Reading a whole file the library was given (a model, its buffers and images, a shader): opened,
// then checked, so nothing can change between the check and the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reasons.h"

namespace game::detail {

// Reads a whole regular file (no directory, device or FIFO; links are followed: a caller that
// must not follow one checks the path first) of at most maxBytes. kFileNotFound,
// kNotRegularFile, kFileTooLarge, kFileUnreadable, kOutOfMemory; detail says why.
Reason ReadRegularFile(const std::string& path, std::size_t maxBytes,
                       std::vector<std::uint8_t>& out, std::string* detail);

}  // namespace game::detail
