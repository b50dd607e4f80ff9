// The cost of the library's own shading against the classic shading it replaced: one model drawn
// headless with the library's own pair, then with the classic pixel shader (bench/
// classic_mesh.frag) beside the library's vertex shader, in alternating blocks of frames within
// one run so that both see the same machine. Prints one line:
//   ratio R pbr_ms P classic_ms C
// R the median over the block pairs of (PBR block time / classic block time), P and C the median
// milliseconds a frame. Run with LIGHTING_DEMO_HEADLESS=1 (bench/shading_row.py does).
//
// Usage: bench_shading_cost CLASSIC_PS.spv FRAMES_PER_BLOCK BLOCKS MODEL
#include <game/game.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// Seconds for this many frames of the model, each cleared, drawn and presented.
double Frames(game::Handle model, int frames) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    game::ProcessMessages();
    game::ClearDrawTarget();
    game::DrawModel(model);
    game::Present();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The model framed from glTF's +z, filling most of the window, under three lights as the demo
// has them: the default directional light, a point light and a spot light.
void Scene(game::Handle model) {
  game::Vector centre{};
  float radius = 1.0F;
  game::GetModelBoundingSphere(model, &centre, &radius);
  if (!(radius > 0.0F)) radius = 1.0F;
  game::SelectDrawTarget(game::kBackBuffer);
  game::PlaceCamera({centre.x, centre.y, centre.z - 2.2F * radius}, centre);
  game::SetCameraNearFar(0.05F * radius, 10.0F * radius);
  const game::Vector side{centre.x + 2 * radius, centre.y + radius, centre.z - 2 * radius};
  game::CreatePointLight(side, 100.0F * radius, 0.5F, 0.0F, 0.0F);
  const game::Vector top{centre.x, centre.y + 3 * radius, centre.z - radius};
  game::CreateSpotLight(top, {centre.x - top.x, centre.y - top.y, centre.z - top.z}, 1.0F, 0.5F,
                        100.0F * radius, 1.0F, 0.0F, 0.0F);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: bench_shading_cost CLASSIC_PS.spv FRAMES_PER_BLOCK BLOCKS MODEL\n");
    return 2;
  }
  const int frames = std::max(1, std::atoi(argv[2]));
  const int blocks = std::max(1, std::atoi(argv[3]));
  if (game::InitializeLibrary() != 0) return 1;
  const game::Handle classic = game::LoadPixelShader(argv[1]);
  const game::Handle model = game::LoadModel(argv[4]);
  if (classic == game::kInvalidHandle || model == game::kInvalidHandle) {
    game::ShutdownLibrary();
    return 1;
  }
  Scene(model);
  // The classic pixel shader beside the library's own vertex shader (its full form).
  game::SelectPixelShader(classic);
  const auto use = [](bool pbr) { game::SetUserShaderMode(!pbr); };
  for (const bool pbr : {true, false}) {  // pipelines built and the driver warm before timing
    use(pbr);
    Frames(model, frames / 2 + 1);
  }
  std::vector<double> ratios, pbrTimes, classicTimes;
  for (int b = 0; b < blocks; ++b) {
    // Which goes first alternates, so that a drift in the machine's load favours neither.
    const bool pbrFirst = b % 2 == 0;
    double seconds[2] = {0, 0};  // [0] PBR, [1] classic
    for (const bool pbr : {pbrFirst, !pbrFirst}) {
      use(pbr);
      seconds[pbr ? 0 : 1] = Frames(model, frames);
    }
    ratios.push_back(seconds[0] / seconds[1]);
    pbrTimes.push_back(seconds[0] * 1000.0 / frames);
    classicTimes.push_back(seconds[1] * 1000.0 / frames);
  }
  std::printf("ratio %.3f pbr_ms %.3f classic_ms %.3f\n", Median(ratios), Median(pbrTimes),
              Median(classicTimes));
  game::DeleteModel(model);
  game::DeleteShader(classic);
  game::ShutdownLibrary();
  return 0;
}
