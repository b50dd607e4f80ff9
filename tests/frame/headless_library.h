// What the in-process core suites share: the diagnostic variables a test clears, a file read
// whole, and a headless library started in a folder of its own with the validation layer watched.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/game.h"
#include "log.h"
#include "test_files.h"
#include "validation.h"

namespace game::test {

inline constexpr const char* kDiagnosticVariables[] = {
    "LIGHTING_DEMO_HEADLESS", "LIGHTING_DEMO_FRAMES", "LIGHTING_DEMO_CAPTURE",
    "LIGHTING_DEMO_CAPTURE_FRAMES", "LIGHTING_DEMO_PRESENT_MODE"};

// Each test keeps its Log.txt in a folder of its own, so parallel runs do not mix them; the
// folder stays when the test fails, for a look.
class HeadlessLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    game::detail::LogFlushAndClose();
    dir_ = game::test::MakeTempDir("core-headless");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    for (const char* name : kDiagnosticVariables) unsetenv(name);
    setenv("LIGHTING_DEMO_HEADLESS", "1", 1);
    validationBefore_ = game::detail::ValidationMessageCount();
  }
  void TearDown() override {
    game::ShutdownLibrary();
    EXPECT_EQ(game::detail::ValidationMessageCount(), validationBefore_)
        << "the validation layer reported messages; see " << dir_ << "/Log.txt";
    game::detail::LogFlushAndClose();
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  std::string Log() {
    game::detail::LogFlushAndClose();
    return ReadFile(dir_ + "/Log.txt");
  }

  std::string dir_;
  std::uint32_t validationBefore_ = 0;
};

}  // namespace game::test
