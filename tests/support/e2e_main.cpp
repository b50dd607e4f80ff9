// The main() of the end-to-end suites: GoogleTest's options, then the harness's own (the program
// under test, the X11 tool, the data folder and files).
#include <gtest/gtest.h>

#include "e2e_harness.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!game::e2e::ParseOptions(argc, argv, &game::e2e::TestOptions())) return 2;
  return RUN_ALL_TESTS();
}
