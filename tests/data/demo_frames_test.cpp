// The real demo, run headless with the validation layer on, against the CPU reference: pixels in
// the middle of the visible faces' tiles, the box's outline, the background, and a clean log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "box_generator.h"
#include "frame_checks.h"
#include "lighting_reference.h"
#include "test_files.h"

namespace game::detail {
namespace {

namespace fs = std::filesystem;

// Ascending, with the last entry equal to kLastFrame. A frame added beyond it needs kLastFrame
// raised too, because that is the value passed as LIGHTING_DEMO_FRAMES.
constexpr int kCapturedFrames[] = {1, 40, 79, 157, 236};
constexpr int kLastFrame = 236;
constexpr int kTolerance = 6;  // 8-bit levels per channel: filtering and float rounding

bool IsTileMiddle(double x, double y) {
  return BoxIsTileMiddle(static_cast<float>(x), static_cast<float>(y), 6.0F);
}

// The demo runs once for the whole suite and the tests only read its output. SetUpTestSuite
// records the outcome in the static members, and SetUp asserts on it before each test, so a failed
// run fails every test with the demo's output attached.
class DemoFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("demo_frames_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "captures");
    // The demo gets its own folder with copies of its files, so its log and captures never land in
    // the build's run folder.
    for (const char* name : {"normal_mesh_lights_vs.spv", "normal_mesh_lights_ps.spv", kBoxGltfName,
                             kBoxBufferName, kBoxBaseColorName, kBoxNormalName}) {
      fs::copy_file(fs::path(GAME_RUN_DIR) / name, folder_ / name);
    }
    std::string frames;
    // Joins the numbers with commas and no trailing one: 1,40,79,157,236.
    for (int frame : kCapturedFrames) frames += (frames.empty() ? "" : ",") + std::to_string(frame);
    // The cd and the variables act only in the child shell, so this process keeps its own folder
    // and environment. Because 2>&1 follows the redirection, errors go to demo_output.txt too.
    const std::string command =
        "cd \"" + folder_.string() +
        "\" && LIGHTING_DEMO_HEADLESS=1 LIGHTING_DEMO_FRAMES=" + std::to_string(kLastFrame) +
        " LIGHTING_DEMO_CAPTURE=captures" + " LIGHTING_DEMO_CAPTURE_FRAMES=" + frames + " \"" +
        DEMO_PATH + "\" > demo_output.txt 2>&1";
    const int status = std::system(command.c_str());
    // An exit status lies in 0..255, so -1000 cannot be mistaken for one and marks a demo that was
    // ended by a signal or never ran normally.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    std::string error;
    loaded_ = box_.Load(folder_.string(), &error);
    loadError_ = error;
  }

  static void TearDownTestSuite() {
    // Keep the folder of a failed run for a look at its frames and log.
    if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(folder_);
  }

  void SetUp() override {
    ASSERT_EQ(exitCode_, 0) << "demo output:\n"
                            << test::ReadFile((folder_ / "demo_output.txt").string())
                            << "\nLog.txt:\n"
                            << test::ReadFile((folder_ / "Log.txt").string());
    ASSERT_TRUE(loaded_) << loadError_;
  }

  // Pads the number to four digits, so frame 40 is read from frame-0040.png. A failed read is
  // recorded but still returns an image, so callers check its size before they touch pixels.
  static PngImage Capture(int frame) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%04d.png", frame);
    PngImage image;
    std::string error;
    EXPECT_TRUE(ReadPng((folder_ / "captures" / name).string(), image, &error)) << error;
    EXPECT_EQ(image.width, kReferenceWidth);
    EXPECT_EQ(image.height, kReferenceHeight);
    return image;
  }

  static inline fs::path folder_;
  static inline int exitCode_ = -1;
  static inline bool loaded_ = false;
  static inline std::string loadError_;
  static inline BoxReference box_;
};

TEST_F(DemoFrames, TileMiddlesMatchTheLightingModel) {
  for (int frame : kCapturedFrames) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const PngImage image = Capture(frame);
    // Capture has already reported the failure. Skipping this frame avoids reading outside the
    // image and lets the other frames be checked.
    if (image.width != kReferenceWidth || image.height != kReferenceHeight) continue;
    const DemoSceneState scene = DemoSceneAtFrame(frame);
    const std::vector<ProbePoint> probes =
        FindProbePoints(box_, scene, IsTileMiddle, kBoxTilesPerSide);
    // Without a minimum, a frame with no probes would pass having compared nothing.
    EXPECT_GE(probes.size(), 12u);
    int worst = 0;
    for (const ProbePoint& probe : probes) {
      const int difference = ProbeDifference(image, probe);
      worst = std::max(worst, difference);
      const std::uint8_t* actual = image.Pixel(probe.column, probe.row);
      EXPECT_LE(difference, kTolerance)
          << "pixel (" << probe.column << ", " << probe.row << ") face " << probe.face << " uv ("
          << probe.expected.hit.u << ", " << probe.expected.hit.v << "): got " << int{actual[0]}
          << " " << int{actual[1]} << " " << int{actual[2]} << ", expected "
          << probe.expected.srgb[0] << " " << probe.expected.srgb[1] << " "
          << probe.expected.srgb[2];
    }
    // Stores the largest difference in the test report, so a drift towards kTolerance can be seen
    // while the test still passes.
    RecordProperty("worst_difference_frame_" + std::to_string(frame), worst);
  }
}

// Away from the edges, a pixel shows the box exactly where the reference's ray hits it, and the
// black background elsewhere: a mirrored or mis-scaled projection shows here at once.
TEST_F(DemoFrames, OutlineAndBackgroundMatchTheCamera) {
  for (int frame : kCapturedFrames) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const PngImage image = Capture(frame);
    if (image.width != kReferenceWidth || image.height != kReferenceHeight) continue;
    const DemoSceneState scene = DemoSceneAtFrame(frame);
    const OutlineCheck outline = CheckOutline(box_, scene, image);
    for (const auto& [column, row] : outline.firstWrong) {
      ADD_FAILURE() << "pixel (" << column << ", " << row
                    << ") shows the wrong side of the outline";
    }
    EXPECT_EQ(outline.wrong, 0);
    // Guards against a pass in which almost no pixels were compared.
    EXPECT_GT(outline.checked, 15000);
  }
}

TEST_F(DemoFrames, LogHasNoValidationMessages) {
  std::ifstream log(folder_ / "Log.txt");
  ASSERT_TRUE(log) << "no Log.txt";
  std::string line;
  while (std::getline(log, line)) {
    std::string lower = line;
    // Lower-casing lets one search match any capitalisation. The cast to unsigned char is needed
    // because tolower is undefined for negative values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("validation"), std::string::npos) << line;
  }
  const std::string output = test::ReadFile((folder_ / "demo_output.txt").string());
  EXPECT_EQ(output.find("Validation Error"), std::string::npos) << output;
}

}  // namespace
}  // namespace game::detail
