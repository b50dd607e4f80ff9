// Decoding a model's images side by side: one job per image, run by a bounded number of worker
// threads that all end before the call returns (no thread of the library outlives a load).
// Each job gives exactly what DecodeImage gives for its bytes, so the loader can report results
// and failures in the file's own order afterwards, as if it had decoded them one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_decode.h"
#include "model_data.h"
#include "reasons.h"

namespace game::detail {

inline constexpr unsigned kMaxDecodeWorkers = 8;

struct DecodeJob {
  const std::uint8_t* bytes = nullptr;  // the encoded image, alive for the whole call
  std::size_t size = 0;
  Reason reason = Reason::kNone;  // DecodeImage's result, filled in
  ImageData image;
  SourceImage source;
  std::string detail;
};

// Decodes every job within limits, on min(jobs, workers, cores) threads (the calling thread is one
// of them); workers 0 means as many as the machine has cores, up to kMaxDecodeWorkers. A job whose
// decode runs out of memory reports kOutOfMemory. Returns the number of threads used.
unsigned DecodeInParallel(std::vector<DecodeJob>& jobs, const ImageLimits& limits,
                          unsigned workers = 0);

}  // namespace game::detail
