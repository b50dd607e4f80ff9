/*
 * Turns the program's arguments into an Options in one left-to-right pass. Numeric values go
 * through small parsers, which return false unless the whole text fits its form and range, and
 * write their result only on success. ParseCommandLine collects everything in a local Options and
 * copies it out at the end, so a refused command line leaves the caller's Options as it was. The
 * stored file names point into argv, which has to outlive them.
 */
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace model_viewer {
namespace {

// A whole argument that is a finite number; "1e400", "nan", "2x" and "" are not.
bool ParseAngle(const char* text, float* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtod reports overflow through errno but never clears it, so an older error would otherwise
  // refuse a good number.
  errno = 0;
  const double parsed = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed)) return false;
  if (std::fabs(parsed) > 1e6) return false;  // a float would lose every useful digit of it
  *value = static_cast<float>(parsed);
  return true;
}

// An animation index: a whole number from -1 up.
bool ParseAnimationIndex(const char* text, int* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // Text without digits, such as "-", leaves end at its start, where the character is not the
  // terminator, so the test of *end refuses it too.
  if (errno != 0 || *end != '\0' || parsed < -1 || parsed > 1000000) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// A whole argument that is a camera index: 0 to a million, digits only.
bool ParseIndex(const char* text, int* value) {
  // strtol would skip leading blanks and accept a sign; asking for a digit first keeps out " 3",
  // "+3" and "-1".
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > 1000000) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// Seconds, or a percentage of the animation's length ("50%").
bool ParseTime(const char* text, Options* options) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text, &end);
  // The percent sign must be the last character: "50%" is stored as time 0.5 with timeIsFraction
  // set, while "50%%" is refused.
  const bool percent = end != text && *end == '%' && end[1] == '\0';
  if (errno != 0 || end == text || (*end != '\0' && !percent) || !std::isfinite(parsed) ||
      parsed < 0.0 || parsed > 1e6) {
    return false;
  }
  options->time = static_cast<float>(percent ? parsed / 100.0 : parsed);
  options->timeIsFraction = percent;
  options->timeGiven = true;
  return true;
}

// "WxH" with each side a whole number from 1 to kLargestSide.
bool ParseSize(const char* text, int* width, int* height) {
  if (text == nullptr) return false;
  int parsed[2] = {0, 0};
  const char* at = text;
  for (int side = 0; side < 2; ++side) {
    if (*at < '0' || *at > '9') return false;
    long value = 0;
    while (*at >= '0' && *at <= '9') {
      value = value * 10 + (*at - '0');
      // Checked after each digit, so value never passes 163849 (16384 * 10 + 9) and a long run of
      // digits cannot overflow.
      if (value > kLargestSide) return false;
      ++at;
    }
    if (value < 1) return false;
    parsed[side] = static_cast<int>(value);
    // Only the width is followed by an x; the increment steps over it to the height's first digit.
    if (side == 0 && *at++ != 'x') return false;
  }
  if (*at != '\0') return false;
  *width = parsed[0];
  *height = parsed[1];
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, Options* options, const char** error) {
  Options parsed;
  bool optionsEnded = false;  // after "--" every argument is a file name, even "-x"
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" counts as a file name.
    const bool isOption = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
    if (!isOption) {
      if (parsed.model != nullptr) {
        *error = "more than one model given";
        return false;
      }
      parsed.model = argument;
    } else if (std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(argument, "--yaw") == 0) {
      // The bounds test comes first, so ++i runs only when a value exists. The value is taken
      // whatever it starts with, which lets "--yaw -1.5" through; a repeated option overwrites the
      // earlier one.
      if (i + 1 >= argc || !ParseAngle(argv[++i], &parsed.yaw)) {
        *error = "--yaw needs a finite number of radians";
        return false;
      }
    } else if (std::strcmp(argument, "--pitch") == 0) {
      if (i + 1 >= argc || !ParseAngle(argv[++i], &parsed.pitch)) {
        *error = "--pitch needs a finite number of radians";
        return false;
      }
    } else if (std::strcmp(argument, "--animation") == 0) {
      if (i + 1 >= argc || !ParseAnimationIndex(argv[++i], &parsed.animation)) {
        *error = "--animation needs an animation index (-1: the rest pose)";
        return false;
      }
      parsed.animationGiven = true;
    } else if (std::strcmp(argument, "--time") == 0) {
      if (i + 1 >= argc || !ParseTime(argv[++i], &parsed)) {
        *error = "--time needs seconds (or a percentage of the animation, 50%) from 0";
        return false;
      }
    } else if (std::strcmp(argument, "--size") == 0) {
      if (i + 1 >= argc || !ParseSize(argv[++i], &parsed.width, &parsed.height)) {
        *error = "--size needs WIDTHxHEIGHT, each from 1 to 16384";
        return false;
      }
      parsed.sizeGiven = true;
    } else if (std::strcmp(argument, "--help") == 0) {
      parsed.help = true;
    } else if (std::strcmp(argument, "--shaders") == 0) {
      if (i + 2 >= argc) {
        *error = "--shaders needs a vertex and a pixel shader file";
        return false;
      }
      parsed.vertexShader = argv[++i];
      parsed.pixelShader = argv[++i];
    } else if (std::strcmp(argument, "--camera") == 0) {
      if (i + 1 >= argc || !ParseIndex(argv[++i], &parsed.camera)) {
        *error = "--camera needs the index of one of the file's cameras (0, 1, ...)";
        return false;
      }
    } else if (std::strcmp(argument, "--viewer-light") == 0) {
      parsed.viewerLight = true;
    } else {
      *error = "unknown option";
      return false;
    }
  }
  // Help needs no model, but it does not end the pass: a bad argument after it still fails.
  if (parsed.model == nullptr && !parsed.help) {
    *error = "no model given";
    return false;
  }
  *options = parsed;
  return true;
}

}  // namespace model_viewer
