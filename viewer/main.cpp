// The process entry: parse the command line, then run the viewer; the exit status is its result.
#include <cstdio>

#include "command_line.h"
#include "model_viewer.h"

int main(int argc, char** argv) {
  model_viewer::Options options;
  const char* error = "";
  if (!model_viewer::ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "model-viewer: %s\n%s\n%s\n", error, model_viewer::kUsage,
                 model_viewer::kControls);
    return model_viewer::kExitUsage;
  }
  if (options.help) {
    std::printf("%s\n%s\n", model_viewer::kUsage, model_viewer::kControls);
    return model_viewer::kExitRun;
  }
  return model_viewer::RunModelViewer(options);
}
