// A headless library with frame capture, for the drawing layer's device tests, and small models
// built in memory.
#pragma once

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

#include "game/game.h"
#include "model_data.h"
#include "png_image.h"

namespace game::test {

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The frame presented as number `frame` (1-based) since start-up; one of captureFrames_.
  Picture Captured(int frame) const;
  std::string LogText() const;

  // User-shader mode with these two compiled test shaders selected ("flat.vert", ...).
  void UseTestShaders(const char* vertexShader, const char* pixelShader);
  // User-shader mode with the shader pair of these two files loaded and selected.
  void UseShaderFiles(const std::string& vertexFile, const std::string& pixelFile);
  // The model made from data, expected to be accepted.
  Handle Upload(const detail::ModelData& data);
  // One frame: cleared, the model drawn, presented.
  void DrawFrame(Handle model);

  // The fixture connects hooks of its own behind the seam (SceneHooks): they forward to the
  // drawing layer's and hand it a GpuContext whose pipeline creation goes through the fixture.
  // The vkCreateGraphicsPipelines calls since start-up, the prebuild worker's included.
  static std::uint32_t PipelineCreations();
  // From now on every pipeline creation fails with this result (VK_SUCCESS: none does).
  static void FailPipelineCreations(VkResult result);

  std::string dir_;
  std::uint32_t validationBefore_ = 0;
  // The frames written to disk, set before SetUp. Presenting a captured frame waits for the
  // device to finish it, so a test of what happens while frames are in flight captures none of
  // the frames it races.
  const char* captureFrames_ = "1,2,3,4,5,6,7,8,9,10,11,12";
};

// The compiled test shader of this name ("flat.vert" and so on).
std::string TestShader(const char* name);

// Appends a square facing -z (towards the library's reset camera) centred at (x, y, z), with
// its own material of this diffuse colour, wound as the loader leaves a glTF model.
void AddSquare(detail::ModelData& model, float x, float y, float z, float halfSize, Color color);

// Appends an axis-aligned box centred at (x, y, z) whose six faces each have their own material,
// in the order -z, +z, -x, +x, -y, +y, built as glTF would hold it and converted like the loader.
void AddBox(detail::ModelData& model, float x, float y, float z, float halfSize,
            const Color (&faceColors)[6]);

// Applies the loader's conversion to a right-handed model: z negated, winding reversed.
void ConvertFromRightHanded(detail::ModelData& model, std::uint32_t firstVertex,
                            std::uint32_t firstIndex);

// Expects the captured pixel to show this linear colour (encoded to sRGB by the target).
void ExpectPixel(const Picture& picture, int x, int y, Color linear, int tolerance = 2);
int SrgbByte(float linear);

}  // namespace game::test
