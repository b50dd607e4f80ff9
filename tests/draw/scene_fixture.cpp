/*
 * Gives each test its own temporary directory and a freshly started headless library, then judges
 * drawing by reading back the PNG frames written there. Setup must fix the working directory, the
 * environment and the hooks before the library starts, and teardown unwinds them in reverse around
 * the validation check. Pipeline creation is routed through a counting function that can also be
 * told to fail; two atomics hold its state for the whole process and are reset before each start.
 * The free functions build small models vertex by vertex and compare captured pixels with linear
 * colours.
 */
#include "scene_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "drawing_layer.h"
#include "library_hooks.h"
#include "log.h"
#include "scene_state.h"
#include "test_files.h"
#include "validation.h"

namespace game::test {
namespace {

// The highest number in the default captureFrames_ list; if that list grows, this bound must grow
// with it.
constexpr int kCapturedFrames = 12;

// Atomic because pipelines are also created on the prebuild worker's thread while the test reads
// or sets these.
std::atomic<std::uint32_t> g_pipelineCreations{0};
std::atomic<VkResult> g_pipelineResult{VK_SUCCESS};

VKAPI_ATTR VkResult VKAPI_CALL
CountedCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, std::uint32_t count,
                               const VkGraphicsPipelineCreateInfo* infos,
                               const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
  // Counts pipelines asked for, not calls: one call with count 3 adds 3. Forced failures are
  // counted too.
  g_pipelineCreations.fetch_add(count);
  const VkResult forced = g_pipelineResult.load();
  if (forced == VK_SUCCESS) {
    return vkCreateGraphicsPipelines(device, cache, count, infos, allocator, pipelines);
  }
  // Vulkan reports a pipeline that failed to create as VK_NULL_HANDLE, so the caller sees the same
  // output as from a real failure.
  for (std::uint32_t i = 0; i < count; ++i) pipelines[i] = VK_NULL_HANDLE;
  return forced;
}

// The drawing layer's hooks with the fixture's pipeline creation in its GpuContext.
class CountingHooks final : public detail::SceneHooks {
 public:
  detail::Status StartScene(const detail::GpuContext& gpu, detail::FrameSource& frame) override {
    // The incoming context is const, so one pointer is replaced in a copy. The copy lives only
    // until this call returns.
    detail::GpuContext counted = gpu;
    counted.createGraphicsPipelines = CountedCreateGraphicsPipelines;
    return detail::DrawingLayer().StartScene(counted, frame);
  }
  void StopScene() override { detail::DrawingLayer().StopScene(); }
  void OnFrameBegin(std::uint32_t slot) override { detail::DrawingLayer().OnFrameBegin(slot); }
  void ResetCameraForTarget(std::uint32_t width, std::uint32_t height) override {
    detail::DrawingLayer().ResetCameraForTarget(width, height);
  }
  void OnTargetResized(std::uint32_t width, std::uint32_t height) override {
    detail::DrawingLayer().OnTargetResized(width, height);
  }
};

// Static storage, because ConnectScene is given its address and the hooks must outlive each test's
// library.
CountingHooks g_countingHooks;

std::uint32_t AddVertex(detail::ModelData& model, float x, float y, float z, float nx, float ny,
                        float nz) {
  detail::Vertex vertex{};
  vertex.position[0] = x;
  vertex.position[1] = y;
  vertex.position[2] = z;
  vertex.normal[0] = nx;
  vertex.normal[1] = ny;
  vertex.normal[2] = nz;
  // Any unit tangent frame at right angles to the normal will do for these flat faces.
  const bool alongX = std::fabs(nx) < 0.5F;
  // The component along y stays 0 from the initialiser. The right angle holds for the axis-aligned
  // normals passed here.
  vertex.tangent[0] = alongX ? 1.0F : 0.0F;
  vertex.tangent[2] = alongX ? 0.0F : 1.0F;
  // Normal cross tangent: normal (0, 0, -1) with tangent (1, 0, 0) gives (0, -1, 0).
  vertex.binormal[0] = ny * vertex.tangent[2] - nz * vertex.tangent[1];
  vertex.binormal[1] = nz * vertex.tangent[0] - nx * vertex.tangent[2];
  vertex.binormal[2] = nx * vertex.tangent[1] - ny * vertex.tangent[0];
  model.vertices.push_back(vertex);
  return static_cast<std::uint32_t>(model.vertices.size() - 1);
}

std::uint32_t AddMaterial(detail::ModelData& model, Color color) {
  detail::MaterialData material;
  material.baseColor[0] = color.r;
  material.baseColor[1] = color.g;
  material.baseColor[2] = color.b;
  material.baseColor[3] = color.a;
  model.materials.push_back(material);
  return static_cast<std::uint32_t>(model.materials.size() - 1);
}

// A quad a-b-c-d as one primitive of triangles (a, b, c) and (a, c, d).
void AddQuad(detail::ModelData& model, std::uint32_t a, std::uint32_t b, std::uint32_t c,
             std::uint32_t d, std::uint32_t material) {
  detail::PrimitiveData primitive;
  // Read before the six indices are appended, so it marks where they start. The indices themselves
  // count from the start of model.vertices.
  primitive.firstIndex = static_cast<std::uint32_t>(model.indices.size());
  primitive.indexCount = 6;
  primitive.material = material;
  for (std::uint32_t index : {a, b, c, a, c, d}) model.indices.push_back(index);
  model.primitives.push_back(primitive);
}

}  // namespace

void SceneTest::SetUp() {
  // Closed before the directory changes, since LogText looks for Log.txt inside dir_.
  detail::LogFlushAndClose();
  dir_ = MakeTempDir("scene-test");
  ASSERT_FALSE(dir_.empty());
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Values inherited from the shell must not alter a test run.
  for (const char* name : {"LIGHTING_DEMO_FRAMES", "LIGHTING_DEMO_PRESENT_MODE"}) unsetenv(name);
  setenv("LIGHTING_DEMO_HEADLESS", "1", 1);
  setenv("LIGHTING_DEMO_CAPTURE", dir_.c_str(), 1);
  // captureFrames_ is read here, so a derived fixture has to change it before this runs.
  setenv("LIGHTING_DEMO_CAPTURE_FRAMES", captureFrames_, 1);
  validationBefore_ = detail::ValidationMessageCount();
  // Reset before the library starts, so that start-up pipelines are counted and a failure forced
  // by the previous test does not carry over.
  g_pipelineCreations = 0;
  g_pipelineResult = VK_SUCCESS;
  detail::ConnectScene(&g_countingHooks);
  ASSERT_EQ(game::InitializeLibrary(), 0) << LogText();
}

// GoogleTest calls this even when an ASSERT in SetUp failed. The counting hooks stay connected
// until shutdown is over, and validation messages are compared last so that those raised during
// shutdown count as well.
void SceneTest::TearDown() {
  game::ShutdownLibrary();
  detail::ConnectScene(&detail::DrawingLayer());
  EXPECT_EQ(detail::ValidationMessageCount(), validationBefore_)
      << "the validation layer reported messages:\n"
      << LogText();
}

Picture SceneTest::Captured(int frame) const {
  EXPECT_LE(frame, kCapturedFrames);
  char name[64];
  // Frame 7 becomes /frame-0007.png.
  std::snprintf(name, sizeof(name), "/frame-%04d.png", frame);
  Picture picture;
  int channels = 0;
  if (!ReadPng(dir_ + name, &picture, &channels)) {
    ADD_FAILURE() << "no capture " << dir_ + name << "\n" << LogText();
    // A black frame keeps the checks that follow from reading past an empty picture.
    picture.width = 640;
    picture.height = 480;
    picture.rgb.assign(std::size_t{640} * 480 * 3, 0);
  }
  return picture;
}

// A log that cannot be opened yields an empty string, so this can be used in any failure message.
std::string SceneTest::LogText() const {
  std::ifstream in(dir_ + "/Log.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void SceneTest::UseTestShaders(const char* vertexShader, const char* pixelShader) {
  UseShaderFiles(TestShader(vertexShader), TestShader(pixelShader));
}

// A failed ASSERT leaves only this function; the calling test carries on unless it checks
// HasFatalFailure.
void SceneTest::UseShaderFiles(const std::string& vertexFile, const std::string& pixelFile) {
  const Handle vertex = LoadVertexShader(vertexFile.c_str());
  const Handle pixel = LoadPixelShader(pixelFile.c_str());
  ASSERT_GE(vertex, 1) << LogText();
  ASSERT_GE(pixel, 1) << LogText();
  ASSERT_EQ(SetUserShaderMode(true), 0);
  ASSERT_EQ(SelectVertexShader(vertex), 0);
  ASSERT_EQ(SelectPixelShader(pixel), 0);
}

Handle SceneTest::Upload(const detail::ModelData& data) {
  const Handle model = detail::CreateModelFromData("test model", data);
  EXPECT_GE(model, 1) << LogText();
  return model;
}

// Each call presents once, so if nothing else presents, the third call produces the picture that
// Captured(3) reads.
void SceneTest::DrawFrame(Handle model) {
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawModel(model), 0) << LogText();
  ASSERT_EQ(Present(), 0);
}

std::uint32_t SceneTest::PipelineCreations() { return g_pipelineCreations.load(); }

// Applies from the next creation call; pipelines that already exist are untouched.
void SceneTest::FailPipelineCreations(VkResult result) { g_pipelineResult = result; }

std::string TestShader(const char* name) {
  return std::string(GAME_SCENE_TEST_SHADER_DIR) + "/" + name + ".spv";
}

// Written directly in world coordinates, so it must not pass through ConvertFromRightHanded.
void AddSquare(detail::ModelData& model, float x, float y, float z, float halfSize, Color color) {
  const std::uint32_t material = AddMaterial(model, color);
  const std::uint32_t topLeft = AddVertex(model, x - halfSize, y + halfSize, z, 0, 0, -1);
  const std::uint32_t topRight = AddVertex(model, x + halfSize, y + halfSize, z, 0, 0, -1);
  const std::uint32_t bottomRight = AddVertex(model, x + halfSize, y - halfSize, z, 0, 0, -1);
  const std::uint32_t bottomLeft = AddVertex(model, x - halfSize, y - halfSize, z, 0, 0, -1);
  // Clockwise as the camera in front of it sees it, like every outside face the loader makes.
  AddQuad(model, topLeft, topRight, bottomRight, bottomLeft, material);
}

void AddBox(detail::ModelData& model, float x, float y, float z, float halfSize,
            const Color (&faceColors)[6]) {
  // Built right-handed, counter-clockwise seen from outside (glTF's rule), centred at (x, y, -z)
  // so that the conversion puts it at (x, y, z).
  const auto firstVertex = static_cast<std::uint32_t>(model.vertices.size());
  const auto firstIndex = static_cast<std::uint32_t>(model.indices.size());
  const float h = halfSize;
  const float cz = -z;
  struct Face {
    float n[3];
    float u[3];  // right and up as seen from outside, u x v = n
    float v[3];
  };
  // In glTF coordinates; the conversion flips z, so glTF's +z face becomes the world's -z face.
  const Face faces[6] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  for (int f = 0; f < 6; ++f) {
    const Face& face = faces[f];
    const std::uint32_t material = AddMaterial(model, faceColors[f]);
    std::uint32_t corners[4];
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};  // counter-clockwise
    for (int c = 0; c < 4; ++c) {
      // Each corner is the centre plus h times (n ± u ± v). With x = 0, z = 5 and h = 1, the first
      // corner of the first face has x = -1 and z = -5 + 1 = -4, which the conversion turns into
      // 4, the box's near side.
      const float px = x + h * (face.n[0] + signs[c][0] * face.u[0] + signs[c][1] * face.v[0]);
      const float py = y + h * (face.n[1] + signs[c][0] * face.u[1] + signs[c][1] * face.v[1]);
      const float pz = cz + h * (face.n[2] + signs[c][0] * face.u[2] + signs[c][1] * face.v[2]);
      corners[c] = AddVertex(model, px, py, pz, face.n[0], face.n[1], face.n[2]);
    }
    AddQuad(model, corners[0], corners[1], corners[2], corners[3], material);
  }
  ConvertFromRightHanded(model, firstVertex, firstIndex);
}

// Converts everything from the two starts to the end of the model, so call it before appending
// anything else. A second run over the same range would undo the first. firstIndex must lie on a
// triangle boundary.
void ConvertFromRightHanded(detail::ModelData& model, std::uint32_t firstVertex,
                            std::uint32_t firstIndex) {
  for (std::size_t i = firstVertex; i < model.vertices.size(); ++i) {
    detail::Vertex& vertex = model.vertices[i];
    vertex.position[2] = -vertex.position[2];
    vertex.normal[2] = -vertex.normal[2];
    vertex.tangent[2] = -vertex.tangent[2];
    vertex.binormal[2] = -vertex.binormal[2];
  }
  // Written as i + 2 < size because size - 2 would wrap around on an empty index list.
  for (std::size_t i = firstIndex; i + 2 < model.indices.size(); i += 3) {
    // Negating z mirrors the triangle and reverses its apparent winding; turning (0, 1, 2) into
    // (0, 2, 1) keeps the outside face outside.
    std::swap(model.indices[i + 1], model.indices[i + 2]);
  }
}

// Clamps to 0..1, applies the sRGB curve and rounds to the nearest byte: 0.5 encodes to about
// 0.735 and gives 188, while 1.5 gives 255.
int SrgbByte(float linear) {
  const float clamped = linear < 0.0F ? 0.0F : (linear > 1.0F ? 1.0F : linear);
  const float encoded =
      clamped <= 0.0031308F ? clamped * 12.92F : 1.055F * std::pow(clamped, 1.0F / 2.4F) - 0.055F;
  return static_cast<int>(std::lround(encoded * 255.0F));
}

void ExpectPixel(const Picture& picture, int x, int y, Color linear, int tolerance) {
  // Fatal checks, so that At is not reached with x or y past the picture's edge. Alpha is not
  // compared.
  ASSERT_GT(picture.width, x);
  ASSERT_GT(picture.height, y);
  const unsigned char* pixel = picture.At(x, y);
  EXPECT_NEAR(pixel[0], SrgbByte(linear.r), tolerance) << "red at " << x << "," << y;
  EXPECT_NEAR(pixel[1], SrgbByte(linear.g), tolerance) << "green at " << x << "," << y;
  EXPECT_NEAR(pixel[2], SrgbByte(linear.b), tolerance) << "blue at " << x << "," << y;
}

}  // namespace game::test
