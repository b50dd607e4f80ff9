// Judges a finished soak run (soak/soak.sh): the demo's exit status and log, the resident memory
// samples taken while it ran, its angles at the last frame, and that frame's capture against the
// CPU lighting reference. Prints a short summary; exits 0 only when every check holds.
//   soak_check --work=DIR --frames=N --exit-status=S --seconds=T
// DIR holds the run's Log.txt, stderr.txt, rss.txt ("seconds kib" per line), the data files and
// captures/frame-<N>.png.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "box_generator.h"
#include "frame_checks.h"
#include "lighting_reference.h"

namespace game::detail {
namespace {

constexpr int kTolerance = 6;  // 8-bit levels per channel, as the frame tests allow
// A floor on the evidence: without it, a frame that yielded no probe points would pass, having
// none beyond the tolerance.
constexpr int kLeastProbes = 12;
// Samples from the first fifth of the run are the warm-up (first frames, shader compilation,
// allocator pools filling up).
constexpr double kWarmUpShare = 0.2;
// A leak of 48 bytes a frame over the 80,000 frames after warm-up would pass this bound.
constexpr double kResidentGrowthBoundMib = 4.0;
// Median3 reads three samples in a row, so a smaller value here would let it read past the end of
// the list.
constexpr int kLeastSamplesAfterWarmUp = 3;

struct Arguments {
  std::string work;
  int frames = 0;
  // Starts as a failing value, so leaving out --exit-status fails the check instead of passing as
  // 0.
  int exitStatus = -1;
  // Used only for the printed frame rate; no check depends on it.
  double seconds = 0.0;
};

struct Sample {
  double seconds = 0.0;
  double kib = 0.0;
};

int failures = 0;

// Records a failure and carries on, so one run reports each problem it reaches. The count decides
// main's exit status.
void Check(bool ok, const std::string& what) {
  std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// A file that cannot be opened gives an empty string, so a missing Log.txt fails at the search for
// the "frames presented" line.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // become, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The values are all passed as doubles, so integers such as the frame number need %.0f in the
// format, not %d. Unused trailing values are ignored; text beyond 255 characters is cut.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// Takes the options in any order, the last of a repeated one winning. Only --work and a positive
// --frames are required; atoi turns a word into 0, so --frames=abc is rejected.
bool ParseArguments(int argc, char** argv, Arguments& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Splits at the first '=', so a directory name may contain one: --work=/tmp/a=b gives
    // /tmp/a=b.
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos) return false;
    const std::string name = arg.substr(0, equals);
    const std::string value = arg.substr(equals + 1);
    if (name == "--work") {
      out.work = value;
    } else if (name == "--frames") {
      out.frames = std::atoi(value.c_str());
    } else if (name == "--exit-status") {
      out.exitStatus = std::atoi(value.c_str());
    } else if (name == "--seconds") {
      out.seconds = std::atof(value.c_str());
    } else {
      return false;
    }
  }
  return !out.work.empty() && out.frames > 0;
}

void CheckRunAndLog(const Arguments& arguments) {
  Check(arguments.exitStatus == 0,
        "exit status " + std::to_string(arguments.exitStatus) + " (0 expected)");
  const std::string log = ReadText(arguments.work + "/Log.txt");
  // The prefix stands directly before the number, so when 100 frames are expected, "shut-down:
  // 1100 frames presented" does not match.
  const std::string presented =
      "shut-down: " + std::to_string(arguments.frames) + " frames presented";
  Check(log.find(presented) != std::string::npos, "Log.txt records \"" + presented + "\"");
  const bool logClean = Lower(log).find("validation") == std::string::npos;
  const bool stderrClean =
      Lower(ReadText(arguments.work + "/stderr.txt")).find("validation") == std::string::npos;
  Check(logClean && stderrClean, "no validation message in Log.txt or on standard error");
  int lines = 0;
  for (char c : log) lines += c == '\n' ? 1 : 0;
  Check(lines < 20, "Log.txt has " + std::to_string(lines) + " lines (no line per frame)");
}

// Needs first + 2 to be a valid index. For 100, 900 and 102 KiB it returns 102, ignoring the
// spike.
double Median3(const std::vector<Sample>& samples, std::size_t first) {
  double values[3] = {samples[first].kib, samples[first + 1].kib, samples[first + 2].kib};
  std::sort(std::begin(values), std::end(values));
  return values[1];
}

// Compares the median just after warm-up with the median of the last three samples. Samples are
// expected in time order, and reading stops at the first line that does not parse.
void CheckResidentMemory(const Arguments& arguments) {
  std::ifstream file(arguments.work + "/rss.txt");
  std::vector<Sample> samples;
  Sample sample;
  while (file >> sample.seconds >> sample.kib) samples.push_back(sample);
  if (samples.empty()) {
    Check(false, "resident memory: no samples in rss.txt");
    return;
  }
  // Measured from the last sample's time, not from --seconds: if that is 500 s, samples before 100
  // s are skipped.
  const double warmUpEnd = samples.back().seconds * kWarmUpShare;
  std::size_t firstSteady = 0;
  while (firstSteady < samples.size() && samples[firstSteady].seconds < warmUpEnd) ++firstSteady;
  const std::size_t steadyCount = samples.size() - firstSteady;
  if (steadyCount < static_cast<std::size_t>(kLeastSamplesAfterWarmUp)) {
    Check(false, "resident memory: only " + std::to_string(steadyCount) +
                     " samples after warm-up (the run was too short to judge)");
    return;
  }
  // Medians of three damp a single sample taken in the middle of a burst of allocations.
  const double afterWarmUp = Median3(samples, firstSteady) / 1024.0;
  // The subtraction cannot wrap below zero, because the check above guarantees at least three
  // samples.
  const double atEnd = Median3(samples, samples.size() - 3) / 1024.0;
  // Printed for information only; a high peak that falls again does not fail the run.
  double peak = 0.0;
  for (std::size_t i = firstSteady; i < samples.size(); ++i) peak = std::max(peak, samples[i].kib);
  // Negative when memory shrank, which passes. The 48-byte leak over 80,000 frames comes to
  // 3,840,000 bytes, about 3.66 MiB, just under the bound.
  const double growth = atEnd - afterWarmUp;
  std::printf(
      "  resident memory: %zu samples; %.1f MiB after warm-up (%.0f s), %.1f MiB at the "
      "end, peak %.1f MiB\n",
      samples.size(), afterWarmUp, warmUpEnd, atEnd, peak / 1024.0);
  Check(growth < kResidentGrowthBoundMib,
        Format("resident memory grew by %.2f MiB after warm-up (bound %.0f MiB)", growth,
               kResidentGrowthBoundMib));
}

// Fixes the third argument of BoxIsTileMiddle, so FindProbePoints can be given a test on x and y
// alone.
bool IsTileMiddle(double x, double y) {
  return BoxIsTileMiddle(static_cast<float>(x), static_cast<float>(y), 6.0F);
}

// Recomputes the scene from the frame number and holds the capture against it. Each early return
// has already counted a failure, since the later steps need the box and the image.
void CheckLastFrame(const Arguments& arguments) {
  const DemoSceneState scene = DemoSceneAtFrame(arguments.frames);
  bool finite = std::isfinite(scene.lightAngle) && std::isfinite(scene.modelAngle);
  for (const RefLight& light : scene.lights) {
    finite = finite && std::isfinite(light.position.x) && std::isfinite(light.position.y) &&
             std::isfinite(light.position.z) && std::isfinite(light.direction.y) &&
             std::isfinite(light.direction.z);
  }
  Check(finite, Format("angles at frame %.0f finite: light %.4f rad, model %.4f rad",
                       arguments.frames, scene.lightAngle, scene.modelAngle));

  BoxReference box;
  std::string error;
  if (!box.Load(arguments.work, &error)) {
    Check(false, "the box reference could not be read: " + error);
    return;
  }
  char name[64];
  // %04d pads to at least four digits and does not cut longer numbers: 60 gives frame-0060.png and
  // 100000 gives frame-100000.png.
  std::snprintf(name, sizeof name, "/captures/frame-%04d.png", arguments.frames);
  PngImage image;
  if (!ReadPng(arguments.work + name, image, &error)) {
    Check(false, std::string("last frame's capture ") + name + ": " + error);
    return;
  }
  if (image.width != kReferenceWidth || image.height != kReferenceHeight) {
    Check(false, "last frame's capture is " + std::to_string(image.width) + " x " +
                     std::to_string(image.height));
    return;
  }

  const std::vector<ProbePoint> probes =
      FindProbePoints(box, scene, IsTileMiddle, kBoxTilesPerSide);
  int worst = 0;
  int beyond = 0;
  for (const ProbePoint& probe : probes) {
    const int difference = ProbeDifference(image, probe);
    worst = std::max(worst, difference);
    // A difference of exactly 6 levels is still accepted; 7 counts as beyond.
    if (difference > kTolerance) ++beyond;
  }
  Check(static_cast<int>(probes.size()) >= kLeastProbes && beyond == 0,
        "last frame against the CPU reference: " + std::to_string(probes.size()) +
            " tile-middle pixels, worst difference " + std::to_string(worst) + " levels, " +
            std::to_string(beyond) + " beyond the tolerance of " + std::to_string(kTolerance));

  // Away from the box's edges: the box where the reference's ray hits it, black elsewhere.
  const OutlineCheck outline = CheckOutline(box, scene, image);
  // The pixel floor plays the same part as kLeastProbes: zero wrong pixels means little if few
  // were checked.
  Check(outline.checked > 15000 && outline.wrong == 0,
        "outline and background: " + std::to_string(outline.checked) + " pixels checked, " +
            std::to_string(outline.wrong) + " wrong");
}

}  // namespace
}  // namespace game::detail

// Exits 2 for bad arguments, 1 when a check failed and 0 when all held, so a calling script can
// tell misuse from a failed run. The three groups run regardless of each other's result.
int main(int argc, char** argv) {
  using namespace game::detail;
  Arguments arguments;
  if (!ParseArguments(argc, argv, arguments)) {
    std::fprintf(stderr, "usage: soak_check --work=DIR --frames=N --exit-status=S --seconds=T\n");
    return 2;
  }
  std::printf("soak: %d frames in %.1f s (%.0f frames a second)\n", arguments.frames,
              arguments.seconds,
              arguments.seconds > 0.0 ? arguments.frames / arguments.seconds : 0.0);
  CheckRunAndLog(arguments);
  CheckResidentMemory(arguments);
  CheckLastFrame(arguments);
  std::printf("soak: %s\n", failures == 0 ? "passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
