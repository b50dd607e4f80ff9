// CTest runs each case in a process of its own, many at once, and the library writes its log to
// "Log.txt" in the working folder: each process works in a fresh folder of its own, so one case
// never reads another's log lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateWorkingFolder : public testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "loaders-work-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

[[maybe_unused]] testing::Environment* const kPrivateWorkingFolder =
    testing::AddGlobalTestEnvironment(new PrivateWorkingFolder);

}  // namespace
