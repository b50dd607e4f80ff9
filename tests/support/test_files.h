// Whole files read back in tests (logs, program output, generated data), and the folders tests
// write them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace game::test {

// The file's text; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Whole file as bytes; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out);

// A new folder /tmp/<prefix>-XXXXXX of this process's own; "" when none could be made.
std::string MakeTempDir(const char* prefix);

}  // namespace game::test
