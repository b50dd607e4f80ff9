/*
 * Turns the process's environment variables into one Diagnostics value, and notes the ones it
 * can't use in a caller-owned RefusedVariables. ReadDiagnostics does the reading: numbers go
 * through ParseCount and ParseFrameList, words are compared exactly, and a bad value leaves its
 * setting at the default while Refused lists it. During the run, WantsCapture answers from the
 * stored result without touching the environment again.
 */
#include "diagnostics_env.h"

#include <cstdlib>
#include <cstring>

namespace game::detail {
namespace {

// Stores the pointers, not copies of the text, so an entry is only good while the environment is
// unchanged. Entries beyond the array's size are dropped.
void Refused(RefusedVariables* refused, const char* name, const char* value) {
  if (refused->count < kDiagnosticVariables) refused->items[refused->count++] = {name, value};
}

// Takes digits only, so a sign, space or empty text fails, and value is written only on success.
bool ParseCount(const char* text, std::uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  std::uint64_t result = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Checked before multiplying: a result that passes still fits after times ten plus the largest
    // digit, 9.
    if (result > (UINT64_MAX - 9) / 10) return false;
    result = result * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  *value = result;
  return true;
}

}  // namespace

// Entries may already be written to frames when a later one fails, so callers must go by count,
// which stays 0 until the whole list has parsed.
bool ParseFrameList(const char* text, std::uint64_t* frames, int capacity, int* count) {
  *count = 0;
  if (text == nullptr || *text == '\0') return false;
  const char* p = text;
  int found = 0;
  while (true) {
    char number[24];
    std::size_t length = 0;
    while (*p != ',' && *p != '\0') {
      // Keeps one byte for the terminator: at most 23 characters per number.
      if (length + 1 >= sizeof number) return false;
      number[length++] = *p++;
    }
    number[length] = '\0';
    std::uint64_t frame = 0;
    // An empty piece fails in ParseCount, so "1,,79" and "1,79," are both refused.
    if (!ParseCount(number, &frame) || frame == 0 || found >= capacity) return false;
    frames[found++] = frame;
    if (*p == '\0') break;
    ++p;  // the comma
  }
  *count = found;
  return true;
}

bool WantsCapture(const Diagnostics& diagnostics, std::uint64_t presentedFrame) {
  if (diagnostics.captureDir[0] == '\0') return false;
  for (int i = 0; i < diagnostics.captureFrameCount; ++i) {
    if (diagnostics.captureFrames[i] == presentedFrame) return true;
  }
  return false;
}

bool HeadlessRequested() {
  const char* headless = std::getenv("LIGHTING_DEMO_HEADLESS");
  // Only unset, empty or exactly "0" means off; "00" or "false" turns headless on.
  return headless != nullptr && headless[0] != '\0' && std::strcmp(headless, "0") != 0;
}

Diagnostics ReadDiagnostics(RefusedVariables* refused) {
  *refused = RefusedVariables{};
  Diagnostics diagnostics;
  diagnostics.headless = HeadlessRequested();

  // 0 would read as "no limit", which is what leaving the variable unset says.
  const char* frames = std::getenv("LIGHTING_DEMO_FRAMES");
  if (frames != nullptr &&
      (!ParseCount(frames, &diagnostics.frameLimit) || diagnostics.frameLimit == 0)) {
    diagnostics.frameLimit = 0;
    Refused(refused, "LIGHTING_DEMO_FRAMES", frames);
  }

  const char* captureDir = std::getenv("LIGHTING_DEMO_CAPTURE");
  if (captureDir != nullptr && captureDir[0] != '\0') {
    // A path that fills the array is refused too, since strcpy below also writes the terminator:
    // 1023 characters is the longest that fits.
    if (std::strlen(captureDir) >= sizeof diagnostics.captureDir) {
      Refused(refused, "LIGHTING_DEMO_CAPTURE", "path too long");
    } else {
      std::strcpy(diagnostics.captureDir, captureDir);
      const char* list = std::getenv("LIGHTING_DEMO_CAPTURE_FRAMES");
      if (list == nullptr) list = "1";
      if (!ParseFrameList(list, diagnostics.captureFrames, kMaxCaptureFrames,
                          &diagnostics.captureFrameCount)) {
        Refused(refused, "LIGHTING_DEMO_CAPTURE_FRAMES", list);
        // An empty directory is what WantsCapture takes as captures off, so a bad list disables
        // them all.
        diagnostics.captureDir[0] = '\0';
      }
    }
  }

  const char* mode = std::getenv("LIGHTING_DEMO_PRESENT_MODE");
  if (mode != nullptr && mode[0] != '\0') {
    if (std::strcmp(mode, "fifo") == 0) {
      diagnostics.presentMode = PresentModeRequest::kFifo;
    } else if (std::strcmp(mode, "mailbox") == 0) {
      diagnostics.presentMode = PresentModeRequest::kMailbox;
    } else if (std::strcmp(mode, "immediate") == 0) {
      diagnostics.presentMode = PresentModeRequest::kImmediate;
    } else {
      diagnostics.presentModeUnknown = true;
      Refused(refused, "LIGHTING_DEMO_PRESENT_MODE", mode);
    }
  }

  const char* path = std::getenv("LIGHTING_DEMO_PRESENT_PATH");
  if (path != nullptr && path[0] != '\0') {
    if (std::strcmp(path, "swapchain") == 0) {
      diagnostics.presentPath = PresentPathRequest::kSwapchain;
    } else if (std::strcmp(path, "shared-memory") == 0) {
      diagnostics.presentPath = PresentPathRequest::kSharedImages;
    } else if (std::strcmp(path, "shared-memory-copied") == 0) {
      diagnostics.presentPath = PresentPathRequest::kSharedImagesCopied;
    } else {
      Refused(refused, "LIGHTING_DEMO_PRESENT_PATH", path);
    }
  }

  const char* profile = std::getenv("LIGHTING_DEMO_DEVICE_PROFILE");
  if (profile != nullptr && profile[0] != '\0') {
    if (std::strcmp(profile, "discrete") == 0) {
      diagnostics.discreteProfile = true;
    } else {
      Refused(refused, "LIGHTING_DEMO_DEVICE_PROFILE", profile);
    }
  }
  return diagnostics;
}

}  // namespace game::detail
