// The model-viewer program run headless, as a user would run it: where the model lands in the
// captured frame, which way yaw and pitch turn it, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "picture_regions.h"
#include "png_image.h"

namespace {

namespace fs = std::filesystem;
using game::e2e::Process;
using game::e2e::SpawnSpec;
using game::test::Picture;
using namespace game::test::regions;

const std::string kViewer = GAME_MODEL_VIEWER;
const fs::path kModels = fs::path(GAME_TEST_CORPUS_DIR) / "models";
constexpr double kRunSeconds = 60.0;  // a generous bound on a busy machine, not a timing goal

// An exit status on Linux lies between 0 and 255, so a code still at its initial -1 can match none
// of the values the tests expect.
struct ViewerRun {
  int exitCode = -1;
  std::string standardError;
  std::string log;
  Picture frame;
  bool captured = false;
};

constexpr std::uintmax_t kMostStandardError = 1 << 20;  // far more than a few refusal lines

// Standard error as the run left it, or a note that it grew past all reason.
std::string ReadStandardError(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > kMostStandardError) {
    return "(standard error ran to " + std::to_string(size) + " bytes)";
  }
  return game::e2e::ReadFile(path);
}

// Runs the viewer headless in a fresh folder for one frame and reads what it left there;
// prepare, when given, sets the folder up first (Log.txt made a FIFO, say). Log.txt is read only
// when it is a regular file.
ViewerRun RunViewer(const std::vector<std::string>& arguments, bool headless = true,
                    const std::function<void(const std::string& dir)>& prepare = {}) {
  const std::string dir = game::e2e::MakeTempDir("viewer-e2e");
  if (prepare) prepare(dir);
  SpawnSpec spec;
  spec.argv.push_back(kViewer);
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  spec.workDir = dir;
  spec.stderrPath = dir + "/stderr.txt";
  spec.setEnv = {{"LIGHTING_DEMO_FRAMES", "1"}, {"LIGHTING_DEMO_CAPTURE", dir}};
  if (headless) spec.setEnv.emplace_back("LIGHTING_DEMO_HEADLESS", "1");
  spec.unsetEnv = {"LIGHTING_DEMO_CAPTURE_FRAMES", "LIGHTING_DEMO_PRESENT_MODE"};
  if (!headless) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LIGHTING_DEMO_HEADLESS"}) {
      spec.unsetEnv.emplace_back(name);
    }
  }
  ViewerRun run;
  Process process(spec);
  EXPECT_GE(process.pid(), 0);
  EXPECT_TRUE(process.WaitFor(kRunSeconds, &run.exitCode)) << "the viewer did not end";
  process.Kill(SIGKILL);
  run.standardError = ReadStandardError(dir + "/stderr.txt");
  if (fs::is_regular_file(fs::symlink_status(dir + "/Log.txt"))) {
    run.log = game::e2e::ReadFile(dir + "/Log.txt");
  }
  // The validation layer is on (the test's environment): any message it gives is a fault.
  EXPECT_EQ(run.log.find("validation:"), std::string::npos) << run.log;
  EXPECT_EQ(run.standardError.find("validation:"), std::string::npos) << run.standardError;
  int channels = 0;
  run.captured = game::test::ReadPng(dir + "/frame-0001.png", &run.frame, &channels);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return run;
}

// --- Fixtures ---

// A UV sphere in glTF's frame (counter-clockwise from outside), written as .gltf with its .bin.
fs::path WriteSphere(const fs::path& folder, const float (&centre)[3], float radius) {
  // The grid has 33 rows of 65 vertices, 2145 in total, which fits 16-bit indices. Finer values
  // must keep (kRings + 1) * (kSegments + 1) within 65536, or the casts below wrap round.
  constexpr int kRings = 32;
  constexpr int kSegments = 64;
  constexpr float kPi = 3.14159265358979323846F;
  std::vector<float> positions, normals;
  std::vector<std::uint16_t> indices;
  // Both loops include their upper bound: the last column repeats the first one's positions to
  // close the seam, and the first and last rows collapse into the poles.
  for (int ring = 0; ring <= kRings; ++ring) {
    const float theta = kPi * static_cast<float>(ring) / kRings;  // 0 at +y
    for (int segment = 0; segment <= kSegments; ++segment) {
      const float phi = 2.0F * kPi * static_cast<float>(segment) / kSegments;  // 0 at +z, then +x
      // This vector has length 1, so it serves as the normal and, scaled by the radius, as the
      // offset from the centre. Ring 16, segment 16 gives theta and phi of pi / 2 and so the point
      // at +x.
      const float n[3] = {std::sin(theta) * std::sin(phi), std::cos(theta),
                          std::sin(theta) * std::cos(phi)};
      for (int i = 0; i < 3; ++i) {
        normals.push_back(n[i]);
        positions.push_back(centre[i] + radius * n[i]);
      }
    }
  }
  for (int ring = 0; ring < kRings; ++ring) {
    for (int segment = 0; segment < kSegments; ++segment) {
      // a is a cell's upper-left corner seen from outside, and b lies one row of 65 further on,
      // directly below it. In the last cell, ring 31 and segment 63, a is 2078 and b + 1 is 2144,
      // the last vertex.
      const auto a = static_cast<std::uint16_t>(ring * (kSegments + 1) + segment);
      const auto b = static_cast<std::uint16_t>(a + kSegments + 1);
      // Going down, then right, then back up keeps both triangles counter-clockwise from outside.
      // At each pole one of the two has no area, because two of its corners coincide.
      for (std::uint16_t index :
           {a, b, static_cast<std::uint16_t>(b + 1), a, static_cast<std::uint16_t>(b + 1),
            static_cast<std::uint16_t>(a + 1)}) {
        indices.push_back(index);
      }
    }
  }
  // Positions and normals have the same size, so one count serves both. Here that is 2145 * 12 =
  // 25740 bytes each, followed by 12288 * 2 = 24576 bytes of indices. The write order below must
  // match the byte offsets in the JSON: 0, 25740 and 51480.
  const std::size_t positionBytes = positions.size() * sizeof(float);
  const std::size_t indexBytes = indices.size() * sizeof(std::uint16_t);
  std::ofstream bin(folder / "sphere.bin", std::ios::binary);
  bin.write(reinterpret_cast<const char*>(positions.data()),
            static_cast<std::streamsize>(positionBytes));
  bin.write(reinterpret_cast<const char*>(normals.data()),
            static_cast<std::streamsize>(positionBytes));
  bin.write(reinterpret_cast<const char*>(indices.data()),
            static_cast<std::streamsize>(indexBytes));
  bin.close();
  const auto vertexCount = positions.size() / 3;
  // The JSON library turns a brace list into an object when each element is a pair starting with a
  // string, and into an array otherwise. The extra braces therefore make one-element arrays of the
  // scene, node, mesh and buffer. The min and max are reached by real vertices, up to rounding,
  // because the grid has points on all six axis directions.
  nlohmann::json gltf = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"mesh", 0}}}},
      {"meshes",
       {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}}}}}}},
      {"buffers", {{{"uri", "sphere.bin"}, {"byteLength", 2 * positionBytes + indexBytes}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", positionBytes}},
        {{"buffer", 0}, {"byteOffset", positionBytes}, {"byteLength", positionBytes}},
        {{"buffer", 0}, {"byteOffset", 2 * positionBytes}, {"byteLength", indexBytes}}}},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5126},
         {"count", vertexCount},
         {"type", "VEC3"},
         {"min", {centre[0] - radius, centre[1] - radius, centre[2] - radius}},
         {"max", {centre[0] + radius, centre[1] + radius, centre[2] + radius}}},
        {{"bufferView", 1}, {"componentType", 5126}, {"count", vertexCount}, {"type", "VEC3"}},
        {{"bufferView", 2},
         {"componentType", 5123},
         {"count", indices.size()},
         {"type", "SCALAR"}}}},
  };
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned. The buffer's uri is relative, so both files must stay in the same
  // folder.
  std::ofstream(folder / "sphere.gltf") << gltf.dump();
  return folder / "sphere.gltf";
}

// --- Tests ---

TEST(ViewerEndToEnd, SphereFillsEightyPercentOfTheHeightCentredFromAnyDirection) {
  // This folder is separate from the one RunViewer makes and deletes for each run, because the
  // model has to last through all three.
  const std::string dir = game::e2e::MakeTempDir("viewer-sphere");
  // Off the origin, so that framing the origin instead of the model's centre shows.
  const float centre[3] = {0.4F, 1.1F, -0.7F};
  const fs::path sphere = WriteSphere(dir, centre, 0.6F);
  struct Case {
    const char* yaw;
    const char* pitch;
  };
  const Case cases[] = {{"0", "0"}, {"1.0", "0.4"}, {"-2.5", "-1.2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << ", pitch " << c.pitch);
    const ViewerRun run = RunViewer({"--yaw", c.yaw, "--pitch", c.pitch, sphere.string()});
    ASSERT_EQ(run.exitCode, 0) << run.standardError << run.log;
    ASSERT_TRUE(run.captured) << run.log;
    ASSERT_EQ(run.frame.width, 640);
    ASSERT_EQ(run.frame.height, 480);
    const Extent silhouette = Silhouette(run.frame);
    ASSERT_GT(silhouette.pixels, 0) << "nothing drawn";
    // The target is 384 of 480 rows. The tolerance leaves room for edge pixels that the background
    // threshold misses and for the sphere being made of flat triangles.
    EXPECT_NEAR(silhouette.Height(), 0.8 * 480, 8);
    EXPECT_NEAR(silhouette.Width(), silhouette.Height(), 4) << "a sphere shows round";
    EXPECT_NEAR(silhouette.CentreX(), 319.5, 3);
    EXPECT_NEAR(silhouette.CentreY(), 239.5, 3);
    // Lit from the upper left: the upper-left part of the disc is brighter than the lower right.
    const int offset = silhouette.Height() / 4;
    const auto brightness = [&](int x, int y) {
      const unsigned char* p = run.frame.At(x, y);
      return p[0] + p[1] + p[2];
    };
    // At a height of 384 the offset is 96, which samples (224, 144) and (416, 336). Both are about
    // 136 pixels from the centre and so well inside the radius of 192. The margin of 30 applies to
    // the sum of three channels, about 10 for each.
    EXPECT_GT(brightness(320 - offset, 240 - offset), brightness(320 + offset, 240 + offset) + 30);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(ViewerEndToEnd, YawAndPitchTurnTheViewTheWayGltfViewersDo) {
  const std::string model =
      (kModels / "TextureCoordinateTest/glTF/TextureCoordinateTest.gltf").string();
  {
    SCOPED_TRACE("from the front: the labels' squares read as on the texture, not mirrored");
    const ViewerRun run = RunViewer({model});
    ASSERT_EQ(run.exitCode, 0) << run.standardError << run.log;
    ASSERT_TRUE(run.captured) << run.log;
    Extent squares[kSquares];
    Squares(run.frame, squares);
    // A square that was not found would still have its starting edges, and the comparisons of
    // centres below would mean nothing.
    for (const Extent& square : squares) ASSERT_GT(square.pixels, 500) << "a square is missing";
    // Picture rows count downwards, so the upper square has the smaller CentreY. The 40 pixels
    // rule out squares that merely overlap by chance.
    EXPECT_LT(squares[kTopLeftYellow].CentreX(), squares[kTopRightOrange].CentreX() - 40);
    EXPECT_LT(squares[kBottomLeftBlue].CentreX(), squares[kBottomRightGreen].CentreX() - 40);
    EXPECT_LT(squares[kTopLeftYellow].CentreY(), squares[kBottomLeftBlue].CentreY() - 40);
    EXPECT_LT(squares[kTopRightOrange].CentreY(), squares[kBottomRightGreen].CentreY() - 40);
    // Head-on, the near squares are as big as one another.
    EXPECT_NEAR(squares[kTopLeftYellow].Height(), squares[kTopRightOrange].Height(), 2);
  }
  // Turned, the side the camera moved towards comes nearer and shows bigger.
  struct Turn {
    const char* option;
    const char* radians;
    Square nearer;
    Square farther;
    bool compareHeights;  // a yaw changes the squares' heights, a pitch their widths
  };
  // Each pair lies along the axis that the turn tilts: the two top squares for yaw, two squares of
  // one column for pitch. The two then end up at different depths.
  const Turn turns[] = {
      {"--yaw", "0.7", kTopRightOrange, kTopLeftYellow, true},         // camera towards glTF's +x
      {"--yaw", "-0.7", kTopLeftYellow, kTopRightOrange, true},        // towards -x
      {"--pitch", "0.7", kTopLeftYellow, kBottomLeftBlue, false},      // from above
      {"--pitch", "-0.7", kBottomRightGreen, kTopRightOrange, false},  // from below
  };
  for (const Turn& turn : turns) {
    SCOPED_TRACE(testing::Message() << turn.option << " " << turn.radians);
    const ViewerRun run = RunViewer({turn.option, turn.radians, model});
    ASSERT_EQ(run.exitCode, 0) << run.standardError << run.log;
    ASSERT_TRUE(run.captured) << run.log;
    Extent squares[kSquares];
    Squares(run.frame, squares);
    const Extent& nearer = squares[turn.nearer];
    const Extent& farther = squares[turn.farther];
    ASSERT_GT(nearer.pixels, 300);
    ASSERT_GT(farther.pixels, 300);
    // A turn also foreshortens the squares along its own direction. The other dimension is
    // compared because its difference comes from distance.
    if (turn.compareHeights) {
      EXPECT_GT(nearer.Height(), farther.Height() + 3);
    } else {
      EXPECT_GT(nearer.Width(), farther.Width() + 3);
    }
    // Turning never mirrors: left stays left, top stays top.
    EXPECT_LT(squares[kTopLeftYellow].CentreX(), squares[kTopRightOrange].CentreX());
    EXPECT_LT(squares[kTopLeftYellow].CentreY(), squares[kBottomLeftBlue].CentreY());
  }
}

TEST(ViewerEndToEnd, RefusedOrMissingModelsExitWithOneAndTheirLogLineOnStandardError) {
  const std::string dir = game::e2e::MakeTempDir("viewer-refused");
  const std::string broken = dir + "/broken.gltf";
  // The text stops inside an open array, so the file exists and can be read but is not valid JSON.
  std::ofstream(broken) << R"({"asset": {"version": "2.0"}, "meshes": [)";
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"not JSON", broken},
      {"missing", dir + "/missing.gltf"},
      {"a folder", dir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ViewerRun run = RunViewer({c.file});
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_FALSE(run.captured) << "no frame for a refused model";
    // The line the library logged for the file, word for word, on standard error too.
    std::string logLine;
    // The last line may lack a newline. Then end is npos, substr takes the rest, and the break is
    // needed because npos + 1 wraps to 0 and would start the scan again.
    for (std::size_t at = 0; at < run.log.size();) {
      const std::size_t end = run.log.find('\n', at);
      const std::string line = run.log.substr(at, end - at);
      // Later matches replace earlier ones, so the last line that names the file is the one looked
      // for on standard error.
      if (line.find(c.file) != std::string::npos) logLine = line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    ASSERT_FALSE(logLine.empty()) << "no log line names " << c.file << ":\n" << run.log;
    EXPECT_NE(run.standardError.find(logLine), std::string::npos)
        << "standard error:\n"
        << run.standardError << "log line:\n"
        << logLine;
    EXPECT_NE(run.log.find("shut-down:"), std::string::npos) << "the library was not shut down";
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// Whatever stands in Log.txt's place, the refusal's line reaches standard error (from the
// library, which holds it), the run ends, and nothing else is read: not a FIFO (which would block
// for ever), not /dev/zero through a link (endless), not a file elsewhere through a link.
TEST(ViewerEndToEnd, RefusalLinesReachStandardErrorWhateverStandsInTheLogsPlace) {
  const std::string outside = game::e2e::MakeTempDir("viewer-outside");
  const std::string elsewhere = outside + "/elsewhere.txt";
  const std::string fifoElsewhere = outside + "/fifo";
  std::ofstream(elsewhere) << "not the viewer's\n";
  ASSERT_EQ(mkfifo(fifoElsewhere.c_str(), 0644), 0);
  const std::string good =
      (kModels / "TextureCoordinateTest/glTF/TextureCoordinateTest.gltf").string();
  struct Case {
    const char* what;
    std::function<void(const std::string& log)> make;
    bool refused;
  };
  const Case cases[] = {
      {"a FIFO, model refused", [](const std::string& log) { mkfifo(log.c_str(), 0644); }, true},
      {"a FIFO, model drawn", [](const std::string& log) { mkfifo(log.c_str(), 0644); }, false},
      {"a link to /dev/zero",
       [](const std::string& log) { ASSERT_EQ(symlink("/dev/zero", log.c_str()), 0); }, true},
      {"a link to a FIFO elsewhere",
       [&](const std::string& log) { ASSERT_EQ(symlink(fifoElsewhere.c_str(), log.c_str()), 0); },
       true},
      {"a link to a file elsewhere",
       [&](const std::string& log) { ASSERT_EQ(symlink(elsewhere.c_str(), log.c_str()), 0); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Any open of the file elsewhere shows as an event.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, elsewhere.c_str(), IN_OPEN | IN_ACCESS), 0);
    const std::string model = c.refused ? outside + "/missing.gltf" : good;
    const ViewerRun run =
        RunViewer({model}, true, [&](const std::string& dir) { c.make(dir + "/Log.txt"); });
    char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the file elsewhere was opened";
    close(watch);
    EXPECT_LE(run.standardError.size(), 4096U) << run.standardError.substr(0, 200);
    if (c.refused) {
      EXPECT_EQ(run.exitCode, 1) << run.standardError;
      EXPECT_NE(run.standardError.find(model + ": "), std::string::npos) << run.standardError;
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_TRUE(run.captured);
    }
    EXPECT_NE(run.standardError.find("Log.txt: the log is not written"), std::string::npos)
        << run.standardError;
  }
  EXPECT_EQ(game::e2e::ReadFile(elsewhere), "not the viewer's\n");
  std::error_code ignored;
  fs::remove_all(outside, ignored);
}

// Two shaders that load but do not fit together are refused at the first draw: the viewer
// shows no frame, puts the pair's line on standard error and exits with 1.
TEST(ViewerEndToEnd, ShaderPairRefusedAtTheFirstDrawExitsWithOne) {
  const std::string shaders = GAME_LOADER_TEST_SHADER_DIR;
  const ViewerRun run = RunViewer(
      {"--shaders", shaders + "/position_only.vert.spv", shaders + "/color_input.frag.spv",
       (kModels / "TextureCoordinateTest/glTF/TextureCoordinateTest.gltf").string()});
  EXPECT_EQ(run.exitCode, 1) << run.standardError << run.log;
  EXPECT_FALSE(run.captured) << "a frame was presented";
  const std::string line = "the shader pair's stages do not fit together";
  EXPECT_NE(run.standardError.find(line), std::string::npos) << run.standardError << run.log;
  EXPECT_NE(run.log.find(line), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("shut-down:"), std::string::npos) << run.log;
}

TEST(ViewerEndToEnd, BadCommandLinesExitWithTwoAndAUsageLineBeforeTheLibraryStarts) {
  const std::string model =
      (kModels / "TextureCoordinateTest/glTF/TextureCoordinateTest.gltf").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--yaw", model},
      {"--pitch", "up", model},
      {"--shaders", "only-one.spv", model},
      {"--frames", "3", model},
      {"--size", "big", model},
      {model, model},
      {"--animation", "first", model},
      {"--time", "-1", model},
  };
  for (const auto& arguments : cases) {
    std::string line;
    for (const std::string& argument : arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const ViewerRun run = RunViewer(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.standardError.find("usage: model-viewer [--yaw RADIANS] [--pitch RADIANS] "
                                     "[--size WxH] [--shaders VS.spv PS.spv] [--camera N] "
                                     "[--viewer-light] [--animation N] [--time SECONDS|PERCENT%] "
                                     "MODEL\ncontrols: left drag orbits"),
              std::string::npos)
        << run.standardError;
    EXPECT_TRUE(run.log.empty()) << "the library started:\n" << run.log;
  }
}

// BoxAnimated's one animation lifts its inner box out of the outer one (from above, the inner
// box's top shows at rest and at the start, and is gone, up out of the rest pose's framing, at the
// middle). A headless run's first frame is the animation's start; an index past the model's
// animations is a usage error that names how many there are.
TEST(ViewerEndToEnd, AnimatedModelsPlayFromTheStartAndABadIndexExitsWithTwo) {
  const std::string model = (kModels / "BoxAnimated/glTF/BoxAnimated.gltf").string();
  const auto run = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--pitch", "0.5"});
    arguments.push_back(model);
    return RunViewer(arguments);
  };
  const ViewerRun rest = run({"--animation", "-1"});
  const ViewerRun start = run({});
  const ViewerRun stillAtZero = run({"--time", "0"});
  const ViewerRun middle = run({"--time", "50%"});
  for (const ViewerRun* r : {&rest, &start, &stillAtZero, &middle}) {
    ASSERT_EQ(r->exitCode, 0) << r->standardError;
    ASSERT_TRUE(r->captured);
  }
  EXPECT_TRUE(start.frame.rgb == stillAtZero.frame.rgb) << "a headless run starts at time 0";
  EXPECT_TRUE(rest.frame.rgb == stillAtZero.frame.rgb) << "at 0 the animation holds the rest";
  EXPECT_TRUE(middle.frame.rgb != stillAtZero.frame.rgb) << "the middle is not the start";

  const ViewerRun bad = RunViewer({"--animation", "1", model});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.standardError.find("--animation 1: the model has 1 animation (0 to 0, or -1"),
            std::string::npos)
      << bad.standardError;
  EXPECT_NE(bad.standardError.find("usage: model-viewer"), std::string::npos);
  EXPECT_FALSE(bad.captured);
}

TEST(ViewerEndToEnd, HelpNamesTheKeysAndTheMouseAndStartsNothing) {
  const std::string dir = game::e2e::MakeTempDir("viewer-help");
  SpawnSpec spec;
  spec.argv = {kViewer, "--help"};
  spec.workDir = dir;
  spec.stdoutPath = dir + "/stdout.txt";
  Process process(spec);
  int exitCode = -1;
  ASSERT_TRUE(process.WaitFor(kRunSeconds, &exitCode));
  EXPECT_EQ(exitCode, 0);
  const std::string out = game::e2e::ReadFile(dir + "/stdout.txt");
  for (const char* words :
       {"usage: model-viewer", "--size WxH", "left drag orbits", "right or middle drag pans",
        "the wheel", "arrow keys", "F reframes", "R resets", "Escape"}) {
    EXPECT_NE(out.find(words), std::string::npos) << words << " missing from\n" << out;
  }
  EXPECT_FALSE(game::e2e::FileExists(dir + "/Log.txt")) << "the library started";
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// Headless, --size gives frames of that size; the sphere still spans 80 % of the height and stays
// round at an aspect other than the library's 4:3 (the projection follows the target).
TEST(ViewerEndToEnd, SizeGivesFramesOfThatSizeWithTheModelUnstretched) {
  const std::string dir = game::e2e::MakeTempDir("viewer-size");
  const float centre[3] = {0.0F, 0.0F, 0.0F};
  const std::string sphere = WriteSphere(dir, centre, 1.0F).string();
  struct Case {
    const char* size;
    int width, height;
  };
  for (const Case& c : {Case{"800x300", 800, 300}, Case{"451x500", 451, 500}}) {
    SCOPED_TRACE(c.size);
    const ViewerRun run = RunViewer({"--size", c.size, sphere});
    ASSERT_EQ(run.exitCode, 0) << run.standardError << run.log;
    ASSERT_TRUE(run.captured) << run.log;
    EXPECT_EQ(run.frame.width, c.width);
    EXPECT_EQ(run.frame.height, c.height);
    const Extent shape = Silhouette(run.frame);
    EXPECT_NEAR(shape.Height(), 0.8 * c.height, 3);
    EXPECT_NEAR(shape.Width(), shape.Height(), 3) << "the sphere is stretched";
    EXPECT_NEAR(shape.CentreX(), c.width / 2.0, 2);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(ViewerEndToEnd, LibraryThatCannotStartExitsWith255) {
  // Windowed with no display at all: the library refuses to start.
  const ViewerRun run = RunViewer(
      {(kModels / "TextureCoordinateTest/glTF/TextureCoordinateTest.gltf").string()}, false);
  // The status sets this failure apart from 1 for a refused model and 2 for a bad command line.
  EXPECT_EQ(run.exitCode, 255) << run.standardError << run.log;
  EXPECT_FALSE(run.captured);
}

}  // namespace
