// The lighting demo's scene drawn with raylib, for the side-by-side benchmark (bench/README.md):
// the same model file, camera, lights, attenuation, cones and per-frame angle steps as app/scene.h,
// lit by scene.vs / scene.fs (the demo's lighting model in GLSL 330). raylib's frame is
// right-handed; the demo's is the same space with z negated, so every position and direction of
// app/scene.h is mirrored in z here and the model's rotation is the mirrored one. The model file is
// glTF, which is right-handed already, so raylib reads it as it is.
//
// Environment: RAYLIB_SCENE_FRAMES (frames to draw, default 300), RAYLIB_SCENE_CAPTURE (a folder:
// frame-NNNN.png of the frames in RAYLIB_SCENE_CAPTURE_FRAMES, a comma list), PRESENT_CLOCK_OUT
// (CLOCK_MONOTONIC nanoseconds at the return of the first buffer swap, as bench/present_clock.cpp
// writes for the demo). Run in the folder that holds normal_box.gltf and the shaders.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "raylib.h"
#include "raymath.h"
#include "rlgl.h"

enum { kWidth = 640, kHeight = 480, kLightCount = 3, kMaxCaptures = 16 };

// app/scene.h, z mirrored where it is a position or a direction.
static const float kLightAngleStep = 0.02f;
static const float kModelAngleStep = 0.002f;
static const float kPointLightCircleRadius = 600.0f;
static const float kSpotLightCircleRadius = 700.0f;

static long long NowNs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int ParseFrames(const char* text, int* out, int max) {
  int count = 0;
  while (text != NULL && *text != '\0' && count < max) {
    char* end = NULL;
    const long value = strtol(text, &end, 10);
    if (end == text) break;
    out[count++] = (int)value;
    text = *end == ',' ? end + 1 : end;
  }
  return count;
}

int main(void) {
  const char* framesText = getenv("RAYLIB_SCENE_FRAMES");
  const int frames = framesText != NULL ? atoi(framesText) : 300;
  const char* captureDir = getenv("RAYLIB_SCENE_CAPTURE");
  int captures[kMaxCaptures];
  const int captureCount =
      captureDir != NULL ? ParseFrames(getenv("RAYLIB_SCENE_CAPTURE_FRAMES"), captures,
                                       kMaxCaptures)
                         : 0;
  const char* clockOut = getenv("PRESENT_CLOCK_OUT");

  SetTraceLogLevel(LOG_WARNING);
  InitWindow(kWidth, kHeight, "Lighting Demo (raylib)");
  Model model = LoadModel("normal_box.gltf");
  Shader shader = LoadShader("scene.vs", "scene.fs");
  if (model.meshCount != 1 || model.materialCount < 2 || shader.id == 0) {
    fprintf(stderr, "raylib_scene: normal_box.gltf or the shaders did not load\n");
    CloseWindow();
    return 1;
  }
  // The glTF sampler: trilinear, repeating; raylib builds the mip chains.
  for (int map = MATERIAL_MAP_ALBEDO; map <= MATERIAL_MAP_NORMAL; map += 2) {
    Texture2D* texture = &model.materials[1].maps[map].texture;
    GenTextureMipmaps(texture);
    SetTextureFilter(*texture, TEXTURE_FILTER_TRILINEAR);
    SetTextureWrap(*texture, TEXTURE_WRAP_REPEAT);
  }
  model.materials[1].shader = shader;

  // The material of normal_box.gltf (its extras, which the library reads).
  const float materialDiffuse[4] = {1, 1, 1, 1};
  const float materialAmbient[4] = {0.3f, 0.3f, 0.3f, 1};
  const float materialSpecular[4] = {0.3f, 0.3f, 0.3f, 1};
  const float materialEmissive[4] = {0, 0, 0, 0};
  const float materialPower = 20.0f;
  SetShaderValue(shader, GetShaderLocation(shader, "materialDiffuse"), materialDiffuse,
                 SHADER_UNIFORM_VEC4);
  SetShaderValue(shader, GetShaderLocation(shader, "materialAmbient"), materialAmbient,
                 SHADER_UNIFORM_VEC4);
  SetShaderValue(shader, GetShaderLocation(shader, "materialSpecular"), materialSpecular,
                 SHADER_UNIFORM_VEC4);
  SetShaderValue(shader, GetShaderLocation(shader, "materialEmissive"), materialEmissive,
                 SHADER_UNIFORM_VEC4);
  SetShaderValue(shader, GetShaderLocation(shader, "materialPower"), &materialPower,
                 SHADER_UNIFORM_FLOAT);

  // Lights as the demo's shader sees them: directional, spot, point. The library's defaults for
  // what the demo leaves: diffuse and specular white, ambient 0.33, falloff 1.
  float position[kLightCount][4] = {{0}};
  float direction[kLightCount][4] = {{-0.70710678f, -0.70710678f, 0, 0}};
  const float diffuse[kLightCount][4] = {{1, 1, 1, 1}, {0, 1, 0, 0}, {1, 1, 1, 1}};
  const float specular[kLightCount][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  const float ambient[kLightCount][4] = {{0.33f, 0.33f, 0.33f, 0.33f}, {0, 0, 0, 0},
                                         {0.33f, 0.33f, 0.33f, 0.33f}};
  const float attenuation[kLightCount][4] = {
      {0.1f, 0, 0, 2000}, {0.391586f, 0.001662f, 0, 1000}, {0.86f, 0, 0, 1000}};
  const float spot[kLightCount][4] = {
      {0, 0, 1, 0}, {cosf(0.6f / 2), cosf(0.7f / 2), 1, 0}, {0, 0, 1, 0}};
  const int positionAt = GetShaderLocation(shader, "lightPosition");
  const int directionAt = GetShaderLocation(shader, "lightDirection");
  SetShaderValueV(shader, GetShaderLocation(shader, "lightDiffuse"), diffuse, SHADER_UNIFORM_VEC4,
                  kLightCount);
  SetShaderValueV(shader, GetShaderLocation(shader, "lightSpecular"), specular,
                  SHADER_UNIFORM_VEC4, kLightCount);
  SetShaderValueV(shader, GetShaderLocation(shader, "lightAmbient"), ambient, SHADER_UNIFORM_VEC4,
                  kLightCount);
  SetShaderValueV(shader, GetShaderLocation(shader, "lightAttenuation"), attenuation,
                  SHADER_UNIFORM_VEC4, kLightCount);
  SetShaderValueV(shader, GetShaderLocation(shader, "lightSpot"), spot, SHADER_UNIFORM_VEC4,
                  kLightCount);

  // The library's camera: vertical field of view pi/3, near D/10 and far D + 20000 with
  // D = (height / 2) / tan(pi / 6), up (0, 1, 0); the eye (400, 200, -400) mirrored.
  const Vector3 eye = {400.0f, 200.0f, 400.0f};
  const float eyeValue[3] = {eye.x, eye.y, eye.z};
  SetShaderValue(shader, GetShaderLocation(shader, "eyePosition"), eyeValue, SHADER_UNIFORM_VEC3);
  const double distance = (kHeight / 2.0) / tan(PI / 6.0);
  const Matrix projection =
      MatrixPerspective(PI / 3.0, (double)kWidth / kHeight, distance / 10.0, distance + 20000.0);
  const Matrix view = MatrixLookAt(eye, (Vector3){0, 0, 0}, (Vector3){0, 1, 0});

  float lightAngle = 0.0f;
  float modelAngle = 0.0f;
  for (int frame = 1; frame <= frames && !WindowShouldClose(); ++frame) {
    lightAngle += kLightAngleStep;
    modelAngle += kModelAngleStep;
    const float s = sinf(lightAngle);
    const float c = cosf(lightAngle);
    position[2][0] = kPointLightCircleRadius * s;
    position[2][2] = -kPointLightCircleRadius * c;
    position[1][1] = kSpotLightCircleRadius * c;
    position[1][2] = -kSpotLightCircleRadius * s;
    // Aimed back along its own position: (0, -c, -s) in the demo's frame.
    direction[1][0] = 0.0f;
    direction[1][1] = -c;
    direction[1][2] = s;
    SetShaderValueV(shader, positionAt, position, SHADER_UNIFORM_VEC4, kLightCount);
    SetShaderValueV(shader, directionAt, direction, SHADER_UNIFORM_VEC4, kLightCount);

    BeginDrawing();
    ClearBackground(BLACK);
    rlDrawRenderBatchActive();
    rlSetMatrixProjection(projection);
    rlSetMatrixModelview(view);
    rlEnableDepthTest();
    // The demo's rotation about y, mirrored: raylib's rotation by the opposite angle.
    DrawMesh(model.meshes[0], model.materials[model.meshMaterial[0]],
             MatrixRotateY(-modelAngle));
    rlDisableDepthTest();
    for (int i = 0; i < captureCount; ++i) {
      if (captures[i] != frame) continue;
      Image shot = LoadImageFromScreen();
      ImageFormat(&shot, PIXELFORMAT_UNCOMPRESSED_R8G8B8);
      char path[4096];
      snprintf(path, sizeof path, "%s/frame-%04d.png", captureDir, frame);
      ExportImage(shot, path);
      UnloadImage(shot);
    }
    EndDrawing();
    if (frame == 1 && clockOut != NULL) {
      FILE* out = fopen(clockOut, "w");
      if (out != NULL) {
        fprintf(out, "%lld\n", NowNs());
        fclose(out);
      }
    }
  }

  UnloadShader(shader);
  model.materials[1].shader = (Shader){0};
  UnloadModel(model);
  CloseWindow();
  return 0;
}
