// A recording stand-in for the game library, for tests only. It implements every function of
// game/game.h: each call is recorded with its arguments (floats kept to the bit) and answered from
// a script. Recording never allocates once Start has reserved the log, so a test can count heap
// allocations over a run against it.
#pragma once

#include <game/game.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

namespace game::stand_in {

#define GAME_STAND_IN_OPERATIONS(X) \
  X(SetWindowedMode)                \
  X(InitializeLibrary)              \
  X(ShutdownLibrary)                \
  X(LoadVertexShader)               \
  X(LoadPixelShader)                \
  X(SetUserShaderMode)              \
  X(SelectVertexShader)             \
  X(SelectPixelShader)              \
  X(DeleteShader)                   \
  X(LoadModel)                      \
  X(SetModelRotation)               \
  X(SetModelScale)                  \
  X(SetModelPosition)               \
  X(GetModelBounds)                 \
  X(GetModelBoundingSphere)         \
  X(DrawModel)                      \
  X(DeleteModel)                    \
  X(GetDefaultLight)                \
  X(CreateDirectionalLight)         \
  X(CreatePointLight)               \
  X(CreateSpotLight)                \
  X(EnableLight)                    \
  X(SetLightPosition)               \
  X(SetLightDirection)              \
  X(SetLightDiffuse)                \
  X(SetLightSpecular)               \
  X(SetLightAmbient)                \
  X(DeleteLight)                    \
  X(SelectDrawTarget)               \
  X(PlaceCamera)                    \
  X(SetCameraNearFar)               \
  X(SetBackgroundColor)             \
  X(ClearDrawTarget)                \
  X(Present)                        \
  X(ProcessMessages)                \
  X(IsKeyDown)                      \
  X(GetModelLightCount)             \
  X(CreateLightFromModel)           \
  X(GetModelCameraCount)            \
  X(PlaceCameraFromModel)           \
  X(SetWindowTitle)                 \
  X(SetWindowSize)                  \
  X(SetWindowResizable)             \
  X(GetDrawTargetSize)              \
  X(GetMousePosition)               \
  X(IsMouseButtonDown)              \
  X(GetMouseWheel)                  \
  X(GetTime)                        \
  X(CheckShaderPair)                \
  X(GetModelAnimationCount)         \
  X(GetModelAnimationLength)        \
  X(SetModelAnimationTime)          \
  X(SetSingleInstance)              \
  X(GetLogLineCount)                \
  X(CopyLogLines)

enum class Operation : std::int32_t {
#define GAME_STAND_IN_ENUM(name) k##name,
  GAME_STAND_IN_OPERATIONS(GAME_STAND_IN_ENUM)
#undef GAME_STAND_IN_ENUM
};

const char* OperationName(Operation operation);

inline constexpr std::size_t kMaxIntegerArguments = 2;
inline constexpr std::size_t kMaxFloatArguments = 11;  // CreateSpotLight: two vectors, five floats
inline constexpr std::size_t kMaxTextLength = 63;      // longer file names are cut

// One recorded call. Handles, booleans (0 or 1) and keys go to integers; vectors and colours
// go component by component to floats, in argument order; a file name goes to text.
struct Call {
  Operation operation = Operation::kSetWindowedMode;
  std::uint8_t integerCount = 0;
  std::uint8_t floatCount = 0;
  bool hasText = false;  // false also for a null file name
  std::array<std::int32_t, kMaxIntegerArguments> integers{};
  std::array<float, kMaxFloatArguments> floats{};
  std::array<char, kMaxTextLength + 1> text{};
};

// Equal when the operation and every argument match; floats are compared by their bits, so 0.0f
// and -0.0f differ and so do two values one ulp apart.
bool operator==(const Call& left, const Call& right);
std::ostream& operator<<(std::ostream& stream, const Call& call);  // readable test messages

// The call each operation records, for building expected sequences.
namespace expect {
Call SetWindowedMode(bool windowed);
Call InitializeLibrary();
Call ShutdownLibrary();
Call LoadVertexShader(const char* fileName);
Call LoadPixelShader(const char* fileName);
Call SetUserShaderMode(bool on);
Call SelectVertexShader(Handle shader);
Call SelectPixelShader(Handle shader);
Call DeleteShader(Handle shader);
Call LoadModel(const char* fileName);
Call SetModelRotation(Handle model, float x, float y, float z);
Call SetModelScale(Handle model, Vector scale);
Call SetModelPosition(Handle model, Vector position);
Call GetModelBounds(Handle model);  // the output pointers are not recorded
Call GetModelBoundingSphere(Handle model);
Call DrawModel(Handle model);
Call DeleteModel(Handle model);
Call GetDefaultLight();
Call CreateDirectionalLight(Vector direction);
Call CreatePointLight(Vector position, float range, float attenuation0, float attenuation1,
                      float attenuation2);
Call CreateSpotLight(Vector position, Vector direction, float outerConeAngle, float innerConeAngle,
                     float range, float attenuation0, float attenuation1, float attenuation2);
Call EnableLight(Handle light, bool enabled);
Call SetLightPosition(Handle light, Vector position);
Call SetLightDirection(Handle light, Vector direction);
Call SetLightDiffuse(Handle light, Color color);
Call SetLightSpecular(Handle light, Color color);
Call SetLightAmbient(Handle light, Color color);
Call DeleteLight(Handle light);
Call SelectDrawTarget(Handle target);
Call PlaceCamera(Vector position, Vector target);
Call SetCameraNearFar(float nearPlane, float farPlane);
Call SetBackgroundColor(Color color);
Call ClearDrawTarget();
Call Present();
Call ProcessMessages();
Call IsKeyDown(Key key);
Call GetModelLightCount(Handle model);
Call CreateLightFromModel(Handle model, int index);
Call GetModelCameraCount(Handle model);
Call PlaceCameraFromModel(Handle model, int index);
Call SetWindowTitle(const char* title);
Call SetWindowSize(int width, int height);
Call SetWindowResizable(bool resizable);
Call GetDrawTargetSize();  // the output pointers are not recorded
Call GetMousePosition();
Call IsMouseButtonDown(MouseButton button);
Call GetMouseWheel();
Call GetTime();
Call CheckShaderPair(Handle vertexShader, Handle pixelShader);
Call GetModelAnimationCount(Handle model);
Call GetModelAnimationLength(Handle model, int animation);
Call SetModelAnimationTime(Handle model, int animation, float seconds);
Call SetSingleInstance(bool single);
Call GetLogLineCount();
Call CopyLogLines(int first, int capacity);  // the text pointer is not recorded
}  // namespace expect

// The answers of one pass of a frame loop, taken by the pass's ProcessMessages call and the
// IsKeyDown, mouse and clock calls after it.
struct PassAnswer {
  int processMessagesResult = 0;  // 0 to go on; the library reports -1 once the window is closed
  bool escapeDown = false;
  Key heldKey = Key::kUnknown;  // one more key that reads as down during the pass
  double time = 0.0;            // what GetTime reads (0 before the first pass)
  int mouseX = 0;               // what GetMousePosition hands back
  int mouseY = 0;
  unsigned buttonsDown = 0;  // bit (1 << button) for each MouseButton that reads as down
  int wheel = 0;             // what GetMouseWheel reports
};

struct Script {
  int initializeResult = 0;
  // What the creating calls return. A handle-taking call reports -1 for a handle below 1 (as the
  // library does) and 0 otherwise; the shader selections take below-1 handles as "clear".
  Handle vertexShader = 1;
  Handle pixelShader = 2;
  int shaderPairResult = 0;  // what CheckShaderPair answers for two handles of 1 or more
  Handle model = 3;
  Handle defaultLight = 4;
  Handle directionalLight = 5;
  Handle pointLight = 6;
  Handle spotLight = 7;
  // What GetModelBounds and GetModelBoundingSphere hand back for a handle of 1 or more.
  Vector boundsMin{-1, -1, -1};
  Vector boundsMax{1, 1, 1};
  Vector sphereCentre{0, 0, 0};
  float sphereRadius = 1.7320508F;
  // What the animation calls report for a handle of 1 or more: this many animations, each this
  // long; an index outside them is refused (-1) as the library refuses it.
  int animationCount = 0;
  float animationLength = 1.0F;
  // What the model's lights and cameras are: counts for a model handle of 1 or more, and the
  // handle CreateLightFromModel returns for an index below modelLightCount.
  int modelLightCount = 0;
  int modelCameraCount = 0;
  Handle modelLight = 8;
  int targetWidth = 640;  // what GetDrawTargetSize hands back
  int targetHeight = 480;
  int drawModelResult = 0;              // what DrawModel reports for a handle of 1 or more
  int logLineCount = 0;                 // what GetLogLineCount reports
  const char* logLines = "";            // what CopyLogLines hands back (cut to its capacity)
  std::vector<PassAnswer> passes;       // the n-th ProcessMessages call takes passes[n]
  PassAnswer afterLastPass{-1, false};  // past the table the window is closed, so a run ends
};

// Forgets the previous run, takes the script and reserves room for `capacity` calls. Calls past
// the capacity are dropped (Overflowed then reports true) rather than allocating.
void Start(Script script, std::size_t capacity = 4096);
std::span<const Call> Calls();
bool Overflowed();
int PassesTaken();  // ProcessMessages calls so far

// Called after each recorded call (nullptr for none): lets a test act at a given point of a run.
using CallObserver = void (*)(const Call& call);
void SetCallObserver(CallObserver observer);

}  // namespace game::stand_in
