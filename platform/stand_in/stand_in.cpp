/*
 * Stands in for the game library: its public functions draw nothing, but record each call and
 * answer from a script. Start installs the script and empties the record; after that a library
 * function builds a Call, hands it to Record, and returns a scripted or fixed answer. The builders
 * in expect make both the recorded calls and the ones a test compares them with, so the two have
 * the same layout. ProcessMessages moves the run to its next pass, which changes what the input
 * and time functions answer. All of this lives in one Run shared by the whole process, with no
 * locking, so calls should come from one thread at a time.
 */
#include "stand_in.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>

namespace game::stand_in {
namespace {

struct Run {
  Script script;
  std::vector<Call> calls;
  // The limit given to Start, kept apart from calls.capacity() because reserve may provide more
  // room than was asked for.
  std::size_t capacity = 0;
  bool overflowed = false;
  // Counts ProcessMessages calls since Start; 0 means the first pass has not begun.
  int passesTaken = 0;
  CallObserver observer = nullptr;
};

// The run is created on first use and lives until the process ends, so library functions can be
// called even before Start. They then answer from a default Script, and with a capacity of 0 their
// calls only set overflowed.
Run& TheRun() {
  static Run run;
  return run;
}

// Assembles a Call by appending values in the order the methods are chained. Integers, floats and
// text go to separate places, so order is kept within a kind but not between kinds. The counts
// serve as write positions and are not checked against the arrays: a new operation must fit them.
// The longest one here, CreateSpotLight, uses 12 floats.
class CallBuilder {
 public:
  explicit CallBuilder(Operation operation) { call_.operation = operation; }
  CallBuilder& Integer(std::int32_t value) {
    call_.integers[call_.integerCount++] = value;
    return *this;
  }
  CallBuilder& Float(float value) {
    call_.floats[call_.floatCount++] = value;
    return *this;
  }
  CallBuilder& Vec(Vector value) { return Float(value.x).Float(value.y).Float(value.z); }
  CallBuilder& Colour(Color value) {
    return Float(value.r).Float(value.g).Float(value.b).Float(value.a);
  }
  // A null pointer leaves hasText false, so a call made with null stays distinct from one made
  // with a string. At most kMaxTextLength characters are copied, so longer texts that agree up to
  // there are recorded alike.
  CallBuilder& Text(const char* value) {
    if (value != nullptr) {
      call_.hasText = true;
      std::strncpy(call_.text.data(), value, kMaxTextLength);
    }
    return *this;
  }
  Call Build() const { return call_; }

 private:
  Call call_;
};

// Stores the call if there is room, then tells the observer. Calls past the capacity are dropped
// and noted in overflowed, yet the observer still sees them. It runs before the library function
// returns its answer, and an observer that itself calls a library function comes back in here.
void Record(const Call& call) {
  Run& run = TheRun();
  if (run.calls.size() < run.capacity) {
    run.calls.push_back(call);  // never reallocates: Start reserved the capacity
  } else {
    run.overflowed = true;
  }
  if (run.observer != nullptr) run.observer(call);
}

// Passes count from 1 and the script's list from 0. With two scripted passes, the first
// ProcessMessages selects passes[0], the second passes[1], and the third and later ones
// afterLastPass. Before the first one, the answers are those of a default PassAnswer.
PassAnswer CurrentPass() {
  const Run& run = TheRun();
  if (run.passesTaken == 0) return PassAnswer{};
  const auto index = static_cast<std::size_t>(run.passesTaken - 1);
  return index < run.script.passes.size() ? run.script.passes[index] : run.script.afterLastPass;
}

// The only test of a handle: 1 and above succeed, 0 and negative values fail. Whether the handle
// was ever given out, or has been deleted, is not tracked.
int HandleStatus(Handle handle) { return handle >= 1 ? 0 : -1; }

}  // namespace

// The names come from the same operation list as the case labels, so an operation added to that
// list is named here without further work. The "?" is for values outside the list.
const char* OperationName(Operation operation) {
  switch (operation) {
#define GAME_STAND_IN_NAME(name) \
  case Operation::k##name:       \
    return #name;
    GAME_STAND_IN_OPERATIONS(GAME_STAND_IN_NAME)
#undef GAME_STAND_IN_NAME
  }
  return "?";
}

// Compares the counts first, so the loops only visit slots both calls have filled; unused slots
// never matter.
bool operator==(const Call& left, const Call& right) {
  if (left.operation != right.operation || left.integerCount != right.integerCount ||
      left.floatCount != right.floatCount || left.hasText != right.hasText) {
    return false;
  }
  for (std::size_t i = 0; i < left.integerCount; ++i) {
    if (left.integers[i] != right.integers[i]) return false;
  }
  for (std::size_t i = 0; i < left.floatCount; ++i) {
    // Comparing bits rather than values makes 0.0f and -0.0f differ, and lets a NaN equal a NaN
    // with the same bits. With == a recorded NaN would not even match itself.
    if (std::bit_cast<std::uint32_t>(left.floats[i]) !=
        std::bit_cast<std::uint32_t>(right.floats[i])) {
      return false;
    }
  }
  return !left.hasText || std::strcmp(left.text.data(), right.text.data()) == 0;
}

// Prints a call much like source code: SetModelScale on handle 3 with scale (1, 2, 3) gives
// "SetModelScale(3, 1f, 2f, 3f)". Text comes first, then integers, then floats, whatever order
// they were added in.
std::ostream& operator<<(std::ostream& stream, const Call& call) {
  stream << OperationName(call.operation) << '(';
  const char* separator = "";
  if (call.hasText) {
    stream << '"' << call.text.data() << '"';
    separator = ", ";
  }
  for (std::size_t i = 0; i < call.integerCount; ++i) {
    stream << separator << call.integers[i];
    separator = ", ";
  }
  const auto oldFlags = stream.flags();
  const auto oldPrecision = stream.precision(9);  // enough digits to tell any two floats apart
  for (std::size_t i = 0; i < call.floatCount; ++i) {
    stream << separator << call.floats[i] << 'f';
    separator = ", ";
  }
  // Puts the caller's formatting back, so that numbers printed after the call look as they did
  // before.
  stream.flags(oldFlags);
  stream.precision(oldPrecision);
  return stream << ')';
}

namespace expect {
using O = Operation;
// Flags are recorded as exactly 1 or 0, here and in the other builders that take a bool.
Call SetWindowedMode(bool windowed) {
  return CallBuilder(O::kSetWindowedMode).Integer(windowed ? 1 : 0).Build();
}
Call InitializeLibrary() { return CallBuilder(O::kInitializeLibrary).Build(); }
Call ShutdownLibrary() { return CallBuilder(O::kShutdownLibrary).Build(); }
Call LoadVertexShader(const char* fileName) {
  return CallBuilder(O::kLoadVertexShader).Text(fileName).Build();
}
Call LoadPixelShader(const char* fileName) {
  return CallBuilder(O::kLoadPixelShader).Text(fileName).Build();
}
Call SetUserShaderMode(bool on) {
  return CallBuilder(O::kSetUserShaderMode).Integer(on ? 1 : 0).Build();
}
Call SelectVertexShader(Handle shader) {
  return CallBuilder(O::kSelectVertexShader).Integer(shader).Build();
}
Call SelectPixelShader(Handle shader) {
  return CallBuilder(O::kSelectPixelShader).Integer(shader).Build();
}
Call DeleteShader(Handle shader) { return CallBuilder(O::kDeleteShader).Integer(shader).Build(); }
Call LoadModel(const char* fileName) { return CallBuilder(O::kLoadModel).Text(fileName).Build(); }
Call SetModelRotation(Handle model, float x, float y, float z) {
  return CallBuilder(O::kSetModelRotation).Integer(model).Float(x).Float(y).Float(z).Build();
}
Call SetModelScale(Handle model, Vector scale) {
  return CallBuilder(O::kSetModelScale).Integer(model).Vec(scale).Build();
}
Call SetModelPosition(Handle model, Vector position) {
  return CallBuilder(O::kSetModelPosition).Integer(model).Vec(position).Build();
}
// Functions that write through pointers are recorded without them, since the addresses say nothing
// about the call and would make an expected call impossible to write down.
Call GetModelBounds(Handle model) { return CallBuilder(O::kGetModelBounds).Integer(model).Build(); }
Call GetModelBoundingSphere(Handle model) {
  return CallBuilder(O::kGetModelBoundingSphere).Integer(model).Build();
}
Call DrawModel(Handle model) { return CallBuilder(O::kDrawModel).Integer(model).Build(); }
Call DeleteModel(Handle model) { return CallBuilder(O::kDeleteModel).Integer(model).Build(); }
Call GetDefaultLight() { return CallBuilder(O::kGetDefaultLight).Build(); }
Call CreateDirectionalLight(Vector direction) {
  return CallBuilder(O::kCreateDirectionalLight).Vec(direction).Build();
}
Call CreatePointLight(Vector position, float range, float attenuation0, float attenuation1,
                      float attenuation2) {
  return CallBuilder(O::kCreatePointLight)
      .Vec(position)
      .Float(range)
      .Float(attenuation0)
      .Float(attenuation1)
      .Float(attenuation2)
      .Build();
}
// The floats are stored flat: position in 0 to 2, direction in 3 to 5, the outer and inner angles
// in 6 and 7, range in 8 and the attenuations in 9 to 11. Two arguments swapped by the code under
// test therefore show up as a difference, unless their values are equal.
Call CreateSpotLight(Vector position, Vector direction, float outerConeAngle, float innerConeAngle,
                     float range, float attenuation0, float attenuation1, float attenuation2) {
  return CallBuilder(O::kCreateSpotLight)
      .Vec(position)
      .Vec(direction)
      .Float(outerConeAngle)
      .Float(innerConeAngle)
      .Float(range)
      .Float(attenuation0)
      .Float(attenuation1)
      .Float(attenuation2)
      .Build();
}
Call EnableLight(Handle light, bool enabled) {
  return CallBuilder(O::kEnableLight).Integer(light).Integer(enabled ? 1 : 0).Build();
}
Call SetLightPosition(Handle light, Vector position) {
  return CallBuilder(O::kSetLightPosition).Integer(light).Vec(position).Build();
}
Call SetLightDirection(Handle light, Vector direction) {
  return CallBuilder(O::kSetLightDirection).Integer(light).Vec(direction).Build();
}
Call SetLightDiffuse(Handle light, Color color) {
  return CallBuilder(O::kSetLightDiffuse).Integer(light).Colour(color).Build();
}
Call SetLightSpecular(Handle light, Color color) {
  return CallBuilder(O::kSetLightSpecular).Integer(light).Colour(color).Build();
}
Call SetLightAmbient(Handle light, Color color) {
  return CallBuilder(O::kSetLightAmbient).Integer(light).Colour(color).Build();
}
Call DeleteLight(Handle light) { return CallBuilder(O::kDeleteLight).Integer(light).Build(); }
Call SelectDrawTarget(Handle target) {
  return CallBuilder(O::kSelectDrawTarget).Integer(target).Build();
}
Call PlaceCamera(Vector position, Vector target) {
  return CallBuilder(O::kPlaceCamera).Vec(position).Vec(target).Build();
}
Call SetCameraNearFar(float nearPlane, float farPlane) {
  return CallBuilder(O::kSetCameraNearFar).Float(nearPlane).Float(farPlane).Build();
}
Call SetBackgroundColor(Color color) {
  return CallBuilder(O::kSetBackgroundColor).Colour(color).Build();
}
Call ClearDrawTarget() { return CallBuilder(O::kClearDrawTarget).Build(); }
Call Present() { return CallBuilder(O::kPresent).Build(); }
Call ProcessMessages() { return CallBuilder(O::kProcessMessages).Build(); }
// Keys, like mouse buttons, are recorded by their enum number, so a printed call shows the number
// and not the key's name.
Call IsKeyDown(Key key) {
  return CallBuilder(O::kIsKeyDown).Integer(static_cast<std::int32_t>(key)).Build();
}
Call GetModelLightCount(Handle model) {
  return CallBuilder(O::kGetModelLightCount).Integer(model).Build();
}
Call CreateLightFromModel(Handle model, int index) {
  return CallBuilder(O::kCreateLightFromModel).Integer(model).Integer(index).Build();
}
Call GetModelCameraCount(Handle model) {
  return CallBuilder(O::kGetModelCameraCount).Integer(model).Build();
}
Call PlaceCameraFromModel(Handle model, int index) {
  return CallBuilder(O::kPlaceCameraFromModel).Integer(model).Integer(index).Build();
}
Call SetWindowTitle(const char* title) {
  return CallBuilder(O::kSetWindowTitle).Text(title).Build();
}
Call SetWindowSize(int width, int height) {
  return CallBuilder(O::kSetWindowSize).Integer(width).Integer(height).Build();
}
Call SetWindowResizable(bool resizable) {
  return CallBuilder(O::kSetWindowResizable).Integer(resizable ? 1 : 0).Build();
}
Call GetDrawTargetSize() { return CallBuilder(O::kGetDrawTargetSize).Build(); }
Call GetMousePosition() { return CallBuilder(O::kGetMousePosition).Build(); }
Call IsMouseButtonDown(MouseButton button) {
  return CallBuilder(O::kIsMouseButtonDown).Integer(static_cast<std::int32_t>(button)).Build();
}
Call GetMouseWheel() { return CallBuilder(O::kGetMouseWheel).Build(); }
Call GetTime() { return CallBuilder(O::kGetTime).Build(); }
Call CheckShaderPair(Handle vertexShader, Handle pixelShader) {
  return CallBuilder(O::kCheckShaderPair).Integer(vertexShader).Integer(pixelShader).Build();
}
Call SetSingleInstance(bool single) {
  return CallBuilder(O::kSetSingleInstance).Integer(single ? 1 : 0).Build();
}
Call GetLogLineCount() { return CallBuilder(O::kGetLogLineCount).Build(); }
// Takes the capacity but not the text buffer, so the builder has one parameter fewer than the
// library function it describes.
Call CopyLogLines(int first, int capacity) {
  return CallBuilder(O::kCopyLogLines).Integer(first).Integer(capacity).Build();
}
Call GetModelAnimationCount(Handle model) {
  return CallBuilder(O::kGetModelAnimationCount).Integer(model).Build();
}
Call GetModelAnimationLength(Handle model, int animation) {
  return CallBuilder(O::kGetModelAnimationLength).Integer(model).Integer(animation).Build();
}
Call SetModelAnimationTime(Handle model, int animation, float seconds) {
  return CallBuilder(O::kSetModelAnimationTime)
      .Integer(model)
      .Integer(animation)
      .Float(seconds)
      .Build();
}
}  // namespace expect

// Begins a new run, and must come before the calls to be examined. All the room is reserved here,
// so recording does not allocate and a span from Calls keeps pointing at valid storage until the
// next Start. The observer is the one thing kept from the run before; SetCallObserver(nullptr)
// removes it.
void Start(Script script, std::size_t capacity) {
  Run& run = TheRun();
  run.script = std::move(script);
  run.calls.clear();
  run.calls.reserve(capacity);
  run.capacity = capacity;
  run.overflowed = false;
  run.passesTaken = 0;
}

// The span covers the calls recorded so far. Calls made later are not in it, so ask again after
// them.
std::span<const Call> Calls() { return TheRun().calls; }
// When this is true the record lacks its last calls, and a comparison with an expected list would
// be misleading.
bool Overflowed() { return TheRun().overflowed; }
int PassesTaken() { return TheRun().passesTaken; }
void SetCallObserver(CallObserver observer) { TheRun().observer = observer; }

}  // namespace game::stand_in

// --- The library's functions, recorded and answered from the script ---------------------------

namespace game {
namespace {
namespace record = stand_in::expect;
using stand_in::HandleStatus;
using stand_in::Record;
using stand_in::TheRun;
}  // namespace

// Like the other functions below, it records first and answers afterwards, so calls with bad
// arguments appear in the record too.
int SetWindowedMode(bool windowed) {
  Record(record::SetWindowedMode(windowed));
  return 0;
}
// The scripted result lets a test make start-up fail. Nothing remembers it: later calls are
// answered the same way whether or not this one succeeded or was made at all.
int InitializeLibrary() {
  Record(record::InitializeLibrary());
  return TheRun().script.initializeResult;
}
int ShutdownLibrary() {
  Record(record::ShutdownLibrary());
  return 0;
}
// The handle comes from the script whatever the file name is; no file is opened. Loading twice
// gives the same handle twice.
Handle LoadVertexShader(const char* fileName) {
  Record(record::LoadVertexShader(fileName));
  return TheRun().script.vertexShader;
}
Handle LoadPixelShader(const char* fileName) {
  Record(record::LoadPixelShader(fileName));
  return TheRun().script.pixelShader;
}
int SetUserShaderMode(bool on) {
  Record(record::SetUserShaderMode(on));
  return 0;
}
int SelectVertexShader(Handle shader) {
  Record(record::SelectVertexShader(shader));
  return 0;
}
int SelectPixelShader(Handle shader) {
  Record(record::SelectPixelShader(shader));
  return 0;
}
int DeleteShader(Handle shader) {
  Record(record::DeleteShader(shader));
  return HandleStatus(shader);
}
Handle LoadModel(const char* fileName) {
  Record(record::LoadModel(fileName));
  return TheRun().script.model;
}
int SetModelRotation(Handle model, float x, float y, float z) {
  Record(record::SetModelRotation(model, x, y, z));
  return HandleStatus(model);
}
int SetModelScale(Handle model, Vector scale) {
  Record(record::SetModelScale(model, scale));
  return HandleStatus(model);
}
int SetModelPosition(Handle model, Vector position) {
  Record(record::SetModelPosition(model, position));
  return HandleStatus(model);
}
// Both pointers must be given. If either is null, or the handle is below 1, neither output is
// written.
int GetModelBounds(Handle model, Vector* min, Vector* max) {
  Record(record::GetModelBounds(model));
  if (HandleStatus(model) != 0 || min == nullptr || max == nullptr) return -1;
  *min = TheRun().script.boundsMin;
  *max = TheRun().script.boundsMax;
  return 0;
}
int GetModelBoundingSphere(Handle model, Vector* centre, float* radius) {
  Record(record::GetModelBoundingSphere(model));
  if (HandleStatus(model) != 0 || centre == nullptr || radius == nullptr) return -1;
  *centre = TheRun().script.sphereCentre;
  *radius = TheRun().script.sphereRadius;
  return 0;
}
// The scripted result is used only for a handle of 1 or more; a bad handle gives -1 even when the
// script says drawing succeeds.
int DrawModel(Handle model) {
  Record(record::DrawModel(model));
  return HandleStatus(model) != 0 ? -1 : TheRun().script.drawModelResult;
}
int DeleteModel(Handle model) {
  Record(record::DeleteModel(model));
  return HandleStatus(model);
}
Handle GetDefaultLight() {
  Record(record::GetDefaultLight());
  return TheRun().script.defaultLight;
}
Handle CreateDirectionalLight(Vector direction) {
  Record(record::CreateDirectionalLight(direction));
  return TheRun().script.directionalLight;
}
// The range and attenuation are recorded but not checked, so unusual values still get the scripted
// handle.
Handle CreatePointLight(Vector position, float range, float attenuation0, float attenuation1,
                        float attenuation2) {
  Record(record::CreatePointLight(position, range, attenuation0, attenuation1, attenuation2));
  return TheRun().script.pointLight;
}
Handle CreateSpotLight(Vector position, Vector direction, float outerConeAngle,
                       float innerConeAngle, float range, float attenuation0, float attenuation1,
                       float attenuation2) {
  Record(record::CreateSpotLight(position, direction, outerConeAngle, innerConeAngle, range,
                                 attenuation0, attenuation1, attenuation2));
  return TheRun().script.spotLight;
}
int EnableLight(Handle light, bool enabled) {
  Record(record::EnableLight(light, enabled));
  return HandleStatus(light);
}
int SetLightPosition(Handle light, Vector position) {
  Record(record::SetLightPosition(light, position));
  return HandleStatus(light);
}
int SetLightDirection(Handle light, Vector direction) {
  Record(record::SetLightDirection(light, direction));
  return HandleStatus(light);
}
int SetLightDiffuse(Handle light, Color color) {
  Record(record::SetLightDiffuse(light, color));
  return HandleStatus(light);
}
int SetLightSpecular(Handle light, Color color) {
  Record(record::SetLightSpecular(light, color));
  return HandleStatus(light);
}
int SetLightAmbient(Handle light, Color color) {
  Record(record::SetLightAmbient(light, color));
  return HandleStatus(light);
}
int DeleteLight(Handle light) {
  Record(record::DeleteLight(light));
  return HandleStatus(light);
}
// The back buffer is the only target accepted; any other handle fails, even a positive one.
int SelectDrawTarget(Handle target) {
  Record(record::SelectDrawTarget(target));
  return target == kBackBuffer ? 0 : -1;
}
int PlaceCamera(Vector position, Vector target) {
  Record(record::PlaceCamera(position, target));
  return 0;
}
int SetCameraNearFar(float nearPlane, float farPlane) {
  Record(record::SetCameraNearFar(nearPlane, farPlane));
  return 0;
}
int SetBackgroundColor(Color color) {
  Record(record::SetBackgroundColor(color));
  return 0;
}
int ClearDrawTarget() {
  Record(record::ClearDrawTarget());
  return 0;
}
int Present() {
  Record(record::Present());
  return 0;
}
int ProcessMessages() {
  // The count goes up before Record, so an observer of this call already sees the new pass in
  // PassesTaken, and the answer below comes from that pass too. In a script whose first pass
  // returns 0 and second returns -1, the second call is the one that gets -1.
  ++TheRun().passesTaken;
  Record(record::ProcessMessages());
  return stand_in::CurrentPass().processMessagesResult;
}
int GetModelAnimationCount(Handle model) {
  Record(record::GetModelAnimationCount(model));
  return HandleStatus(model) != 0 ? -1 : TheRun().script.animationCount;
}
float GetModelAnimationLength(Handle model, int animation) {
  Record(record::GetModelAnimationLength(model, animation));
  // Valid indexes run from 0 to animationCount - 1, so with a count of 2, index 2 gives -1. With a
  // count of 0 every index does.
  if (HandleStatus(model) != 0 || animation < 0 || animation >= TheRun().script.animationCount) {
    return -1.0F;
  }
  return TheRun().script.animationLength;
}
int SetModelAnimationTime(Handle model, int animation, float seconds) {
  Record(record::SetModelAnimationTime(model, animation, seconds));
  // Unlike the length query, this accepts -1 as an animation index. Times must be finite, which
  // rules out NaN and infinities, but negative times pass.
  const bool badIndex = animation < -1 || animation >= TheRun().script.animationCount;
  if (HandleStatus(model) != 0 || badIndex || !std::isfinite(seconds)) return -1;
  return 0;
}
int IsKeyDown(Key key) {
  Record(record::IsKeyDown(key));
  const stand_in::PassAnswer pass = stand_in::CurrentPass();
  // Escape has its own flag in the pass, so it can be down together with one other key; heldKey is
  // not consulted for it.
  const bool down = key == Key::kEscape ? pass.escapeDown : key == pass.heldKey;
  // kUnknown is never down, even when heldKey is kUnknown and the comparison above matched.
  return down && key != Key::kUnknown ? 1 : 0;
}

int GetModelLightCount(Handle model) {
  Record(record::GetModelLightCount(model));
  return HandleStatus(model) != 0 ? -1 : TheRun().script.modelLightCount;
}
Handle CreateLightFromModel(Handle model, int index) {
  Record(record::CreateLightFromModel(model, index));
  // The index must lie below the scripted light count, so with a count of 0 no light can be
  // created, whatever modelLight holds.
  const bool known =
      HandleStatus(model) == 0 && index >= 0 && index < TheRun().script.modelLightCount;
  return known ? TheRun().script.modelLight : kInvalidHandle;
}
int GetModelCameraCount(Handle model) {
  Record(record::GetModelCameraCount(model));
  return HandleStatus(model) != 0 ? -1 : TheRun().script.modelCameraCount;
}
int PlaceCameraFromModel(Handle model, int index) {
  Record(record::PlaceCameraFromModel(model, index));
  // Follows the same rule as the model's lights, but with the camera count, and reports success as
  // 0 because there is no handle to return.
  const bool known =
      HandleStatus(model) == 0 && index >= 0 && index < TheRun().script.modelCameraCount;
  return known ? 0 : -1;
}
int SetWindowTitle(const char* title) {
  Record(record::SetWindowTitle(title));
  return title != nullptr ? 0 : -1;
}
int SetWindowSize(int width, int height) {
  Record(record::SetWindowSize(width, height));
  // Both sides must be at least 1. The accepted size is not stored: GetDrawTargetSize goes on
  // answering with the script's size.
  return width >= 1 && height >= 1 ? 0 : -1;
}
int SetWindowResizable(bool resizable) {
  Record(record::SetWindowResizable(resizable));
  return 0;
}
int GetDrawTargetSize(int* width, int* height) {
  Record(record::GetDrawTargetSize());
  if (width == nullptr || height == nullptr) return -1;
  *width = TheRun().script.targetWidth;
  *height = TheRun().script.targetHeight;
  return 0;
}
int GetMousePosition(int* x, int* y) {
  Record(record::GetMousePosition());
  if (x == nullptr || y == nullptr) return -1;
  const stand_in::PassAnswer pass = stand_in::CurrentPass();
  *x = pass.mouseX;
  *y = pass.mouseY;
  return 0;
}
int IsMouseButtonDown(MouseButton button) {
  Record(record::IsMouseButtonDown(button));
  // The conversion to unsigned turns a negative value into a very large one, so the single
  // comparison below rejects values on both sides of the range.
  const auto index = static_cast<unsigned>(button);
  if (index >= static_cast<unsigned>(MouseButton::kCount)) return 0;
  // Each button is one bit, numbered by its enum value. With buttonsDown at 5 (binary 101), button
  // 0 gives 1 and button 1 gives 0.
  return (stand_in::CurrentPass().buttonsDown >> index & 1U) != 0 ? 1 : 0;
}
int GetMouseWheel() {
  Record(record::GetMouseWheel());
  return stand_in::CurrentPass().wheel;
}
double GetTime() {
  Record(record::GetTime());
  // Time stands still within a pass: repeated calls give the same value until ProcessMessages
  // moves on.
  return stand_in::CurrentPass().time;
}
int CheckShaderPair(Handle vertexShader, Handle pixelShader) {
  Record(record::CheckShaderPair(vertexShader, pixelShader));
  // Both handles must be 1 or more before the scripted result counts; one bad handle is enough for
  // -1.
  if (HandleStatus(vertexShader) != 0 || HandleStatus(pixelShader) != 0) return -1;
  return TheRun().script.shaderPairResult;
}
int SetSingleInstance(bool single) {
  Record(record::SetSingleInstance(single));
  return 0;
}
int GetLogLineCount() {
  Record(record::GetLogLineCount());
  return TheRun().script.logLineCount;
}
int CopyLogLines(int first, char* text, int capacity) {
  Record(record::CopyLogLines(first, capacity));
  // The start line is checked and recorded but does not select anything: each accepted value of
  // first gets the script's text from its beginning. A capacity below 1 is refused because even
  // the terminator needs a byte.
  if (first < 0 || text == nullptr || capacity < 1) return -1;
  const char* lines = TheRun().script.logLines;
  // One byte is kept for the terminator. With the text "hello" and a capacity of 4, three
  // characters are copied, text[3] becomes the terminator and the result is 3. The script's text
  // must itself be terminated, since strlen reads it to the end.
  const std::size_t length = std::min(std::strlen(lines), static_cast<std::size_t>(capacity - 1));
  std::memcpy(text, lines, length);
  text[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace game
