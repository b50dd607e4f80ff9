// Whole files read back in tests: logs, program output, generated data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace game::test {

// The file's text; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Whole file as bytes; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace game::test
