#include "lighting_demo.h"

#include <game/game.h>

#include <cmath>

#include "scene.h"

namespace lighting_demo {

int RunLightingDemo() {
  // --- Start ---
  game::SetWindowedMode(kWindowed);
  if (game::InitializeLibrary() < 0) {
    return -1;  // nothing was created, so there is nothing to shut down
  }

  // --- Load --- (results stay unchecked: the library refuses -1 handles on every later call)
  const game::Handle vertexShader = game::LoadVertexShader(kVertexShaderFile);
  const game::Handle pixelShader = game::LoadPixelShader(kPixelShaderFile);
  const game::Handle model = game::LoadModel(kModelFile);
  float modelAngle = 0.0f;

  // --- Scene ---
  game::SetUserShaderMode(kUserShaderMode);
  game::SelectVertexShader(vertexShader);
  game::SelectPixelShader(pixelShader);

  game::EnableLight(game::GetDefaultLight(), kDefaultLightEnabled);
  const game::Handle directionalLight = game::CreateDirectionalLight(kDirectionalLightDirection);
  const game::Handle pointLight =
      game::CreatePointLight(kPointLightStartPosition, kPointLightRange, kPointLightAttenuation0,
                             kPointLightAttenuation1, kPointLightAttenuation2);
  const game::Handle spotLight =
      game::CreateSpotLight(kSpotLightStartPosition, kSpotLightStartDirection,
                            kSpotLightOuterConeAngle, kSpotLightInnerConeAngle, kSpotLightRange,
                            kSpotLightAttenuation0, kSpotLightAttenuation1, kSpotLightAttenuation2);
  game::SetLightAmbient(spotLight, kSpotLightAmbient);
  game::SetLightDiffuse(spotLight, kSpotLightDiffuse);

  float lightAngle = 0.0f;
  game::SelectDrawTarget(kDrawTarget);
  // Selecting the draw target resets the camera, so the camera is placed after it.
  game::PlaceCamera(kCameraPosition, kCameraTarget);

  // --- Loop --- (one pass per presented frame; the angles grow in float and are never wrapped)
  while (game::ProcessMessages() == 0) {
    if (game::IsKeyDown(kQuitKey) != 0) {
      break;
    }
    game::ClearDrawTarget();

    // Update.
    lightAngle += kLightAngleStep;
    const float s = std::sin(lightAngle);
    const float c = std::cos(lightAngle);
    const game::Vector pointLightPosition{kPointLightCircleRadius * s, 0.0f,
                                          kPointLightCircleRadius * c};
    const game::Vector spotLightPosition{0.0f, kSpotLightCircleRadius * c,
                                         kSpotLightCircleRadius * s};
    // Aimed back along its own position, so once normalised it points at the origin.
    const game::Vector spotLightDirection{0.0f, -kSpotLightCircleRadius * c,
                                          -kSpotLightCircleRadius * s};
    game::SetLightPosition(pointLight, pointLightPosition);
    game::SetLightPosition(spotLight, spotLightPosition);
    game::SetLightDirection(spotLight, spotLightDirection);
    modelAngle += kModelAngleStep;
    game::SetModelRotation(model, 0.0f, modelAngle, 0.0f);

    // Draw.
    game::DrawModel(model);
    game::Present();
  }

  // --- Release --- (lights, shaders, model, then the library itself)
  game::DeleteLight(directionalLight);
  game::DeleteLight(spotLight);
  game::DeleteLight(pointLight);
  game::DeleteShader(vertexShader);
  game::DeleteShader(pixelShader);
  game::DeleteModel(model);
  game::ShutdownLibrary();
  return 0;
}

}  // namespace lighting_demo
