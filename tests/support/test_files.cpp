/*
 * Reads whole files as text or raw bytes and creates uniquely named temporary folders.
 */
#include "test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace game::test {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened leaves out as it was.
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

std::string MakeTempDir(const char* prefix) {
  // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  return made != nullptr ? std::string(made) : std::string();
}

}  // namespace game::test
