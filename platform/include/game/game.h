// The game library: a window, a Vulkan renderer, shaders, models, lights and a camera behind
// plain free functions and integer handles. This header is the whole public interface; it pulls in
// no SDL or Vulkan header.
//
// Conventions every operation follows:
// - Objects are named by 32-bit signed handles. Issued handles are always >= 1; -1 means failure.
//   A deleted, stale, wrong-kind or -1 handle is refused: the call reports -1 and changes nothing.
// - Status results are 0 for success and -1 for failure. Before InitializeLibrary and after
//   ShutdownLibrary every operation except SetWindowedMode, SetWindowTitle, SetWindowSize,
//   SetWindowResizable and InitializeLibrary reports -1 (GetMouseWheel reports 0).
// - Every failure to load or create something writes one line naming the file (or object) and the
//   reason to the library's log, "Log.txt" in the working directory.
// - The world is left-handed with y up; angles are radians; vectors and colours pass by value.
// - All calls come from one thread.
#pragma once

#include <cstdint>

// clang-format off
namespace game {

using Handle = std::int32_t;

inline constexpr Handle kInvalidHandle = -1;  // what every failed creation returns
inline constexpr Handle kBackBuffer = 0;      // draw target: the buffer that Present shows

struct Vector {
  float x, y, z;
};

struct Color {
  float r, g, b, a;  // each 0 to 1
};

// Keys of a standard keyboard, as IsKeyDown names them.
enum class Key : std::int32_t {
  kUnknown = 0,
  kEscape,
  kEnter,
  kSpace,
  kTab,
  kBackspace,
  kInsert,
  kDelete,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kLeft,
  kRight,
  kUp,
  kDown,
  kLeftShift,
  kRightShift,
  kLeftControl,
  kRightControl,
  kLeftAlt,
  kRightAlt,
  kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
  kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
  k0, k1, k2, k3, k4, k5, k6, k7, k8, k9,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kMinus, kEquals,  // the main block's "-" and "=" ("+" with shift)
  kKeypadMinus, kKeypadPlus,
  kCount  // number of keys; not a key
};

// --- Start and stop -------------------------------------------------------------------------

int SetWindowedMode(bool windowed);  // call before InitializeLibrary; true opens a window, not full screen. 0 (or -1 once the library is up)
int InitializeLibrary();  // opens the 640 x 480 "Lighting Demo" window (or the title and size set before), the device, the default light and camera. 0, or -1 (nothing left behind) when it cannot start or another copy holds the window class; 0 at once when already up; a display lost during start-up ends the process with status 69 instead of returning
int ShutdownLibrary();  // waits for the device, deletes every object still alive, closes the window. 0, or -1 when not up; a later InitializeLibrary starts afresh. After the display was lost it ends the process with status 69 instead of returning

// --- Shaders --------------------------------------------------------------------------------

Handle LoadVertexShader(const char* fileName);  // reads a compiled SPIR-V vertex shader (entry "main"). Its handle, or -1 if the file is missing or does not fit the library's interface
Handle LoadPixelShader(const char* fileName);   // as LoadVertexShader, for a fragment (pixel) shader
int SetUserShaderMode(bool on);  // on: model draws use the selected user shaders instead of the library's own. 0 or -1
int SelectVertexShader(Handle shader);  // selects the user vertex shader; a handle below 1 clears the selection (the library's own stage is used). 0, or -1 for a bad handle
int SelectPixelShader(Handle shader);   // as SelectVertexShader, for the pixel shader
int DeleteShader(Handle shader);  // deletes a shader (deselecting it if selected). 0, or -1 for a bad handle

// --- Models ---------------------------------------------------------------------------------

Handle LoadModel(const char* fileName);  // reads a glTF 2.0 model (.gltf with its files beside it, or .glb) with its materials and textures. Its handle, or -1
int SetModelRotation(Handle model, float x, float y, float z);  // the model's rotation about x, then y, then z (radians). 0 or -1
int SetModelScale(Handle model, Vector scale);  // the model's scale along its own axes, applied before the rotation; (1, 1, 1) at load. 0, or -1 for a component that is not finite and > 0 (a mirror would turn every face inside out)
int SetModelPosition(Handle model, Vector position);  // where the model's origin goes, applied after the rotation; (0, 0, 0) at load. 0, or -1 for a non-finite component
int GetModelBounds(Handle model, Vector* min, Vector* max);  // the axis-aligned box of the model's vertices in its own space (node transforms applied, this library's left-handed frame; before scale, rotation and position). 0, or -1 (bad handle, null pointer)
int GetModelBoundingSphere(Handle model, Vector* centre, float* radius);  // a sphere holding every vertex, in the same space as GetModelBounds: the box's centre and the distance to the farthest vertex. 0, or -1 (bad handle, null pointer)
int DrawModel(Handle model);  // draws every part of the model into the draw target with the enabled lights. 0 or -1
int DeleteModel(Handle model);  // 0, or -1 for a bad handle

// --- Model animation ------------------------------------------------------------------------
// A model is drawn in the pose last set (its rest pose at load); drawing never advances it.
// A frame draws each model in one pose, the one set before its last DrawModel in that frame: a
// crowd posed apart loads the file once for each figure.

int GetModelAnimationCount(Handle model);  // the number of animations the model's file holds, 0 when none; -1 for a bad handle
float GetModelAnimationLength(Handle model, int animation);  // the animation's length in seconds (its latest key); -1 for a bad handle or index
int SetModelAnimationTime(Handle model, int animation, float seconds);  // poses the model as the animation stands at that time (wrapped into its length, so a running clock may be passed); animation -1 sets the rest pose. 0, or -1 for a bad handle or index or a time that is not finite

// --- Lights ---------------------------------------------------------------------------------
// A new light is enabled, with diffuse and specular (1, 1, 1, 1), ambient (0.33, 0.33, 0.33, 0.33),
// range 2000, falloff 1, attenuation (0.1, 0, 0) and both cone angles 2.0; the creating call then
// overwrites what it is given. Shaders see the enabled lights grouped by type, directional first,
// then spot, then point, each group in creation order.

Handle GetDefaultLight();  // the handle of the directional light towards (1, -1, 1) that the library creates at start-up, or -1 when not up
Handle CreateDirectionalLight(Vector direction);  // direction is normalised. Its handle, or -1 (zero direction, library not up, no room)
Handle CreatePointLight(Vector position, float range, float attenuation0, float attenuation1, float attenuation2);  // attenuation = 1 / (a0 + a1 d + a2 d^2), none beyond range. Its handle or -1
Handle CreateSpotLight(Vector position, Vector direction, float outerConeAngle, float innerConeAngle, float range, float attenuation0, float attenuation1, float attenuation2);  // full cone angles in radians; falloff 1; direction normalised. Its handle or -1
int EnableLight(Handle light, bool enabled);  // a disabled light stops contributing and is skipped in the shaders' light order. 0 or -1
int SetLightPosition(Handle light, Vector position);  // 0 or -1
int SetLightDirection(Handle light, Vector direction);  // normalised; a zero direction is refused with -1. 0 or -1
int SetLightDiffuse(Handle light, Color color);   // 0 or -1
int SetLightSpecular(Handle light, Color color);  // 0 or -1
int SetLightAmbient(Handle light, Color color);   // 0 or -1
int DeleteLight(Handle light);  // 0, or -1 for a bad handle (the default light may be deleted too)

// --- Draw target, camera, frame -------------------------------------------------------------

int SelectDrawTarget(Handle target);  // kBackBuffer is the only target. Resets the camera: perspective, vertical fov pi/3, near D/10, far D + 20000 with D = (height/2)/tan(pi/6), viewing along +z at the target's centre from distance D. 0 or -1
int PlaceCamera(Vector position, Vector target);  // left-handed look-at view with up (0, 1, 0); the projection is untouched. 0 or -1 (position equal to target)
int SetCameraNearFar(float nearPlane, float farPlane);  // the projection's near and far planes; field of view and aspect stay. SelectDrawTarget sets them back. 0, or -1 (near <= 0, far <= near, not finite)
int SetBackgroundColor(Color color);  // the colour ClearDrawTarget fills with; black until set. 0 or -1
int ClearDrawTarget();  // fills the draw target with the background colour and clears depth. 0 or -1
int Present();  // shows the back buffer; paced to the display's refresh (vertical sync). 0 or -1

// --- Window and keyboard --------------------------------------------------------------------

int ProcessMessages();  // handles pending window messages; while the window is inactive it waits here until it is active again or closed. 0 to go on, -1 once the window has been closed or its display lost (and, with no window, once SIGINT or SIGTERM has arrived)
int IsKeyDown(Key key);  // non-zero while the key is down, or when it was pressed since the previous ProcessMessages; 0 otherwise

// --- The model file's own lights and cameras --------------------------------------------------
// A glTF file's KHR_lights_punctual lights and its cameras, in the order of the nodes that carry
// them. Each is placed by its node's rest world transform, then by the model's current scale,
// rotation and position (taken at the call; later moves of the model do not move it). A light's
// units become the library's: point and spot lights fall off as 1 / d^2 from the intensity in
// candela (attenuation (0, 0, 1 / s^2) for a model scale s, the cube root of its three scales)
// with diffuse and specular colour x intensity, ambient 0, the range (times s) as the range and
// none when the file gives none; a spot's inner and outer half-angles become its full cone angles,
// with falloff 2 between them; a directional light's diffuse and specular are colour x intensity
// in lux.

int GetModelLightCount(Handle model);  // the number of lights the model's file carries. 0 or more, or -1 for a bad handle
Handle CreateLightFromModel(Handle model, int index);  // a new, enabled library light made from the file's light `index` (0 to count - 1). Its handle, or -1 (bad handle or index, no room)
int GetModelCameraCount(Handle model);  // the number of cameras the model's file carries. 0 or more, or -1 for a bad handle
int PlaceCameraFromModel(Handle model, int index);  // places the library camera at the file's camera `index`: its node's view (looking along its -z with its +y up, in glTF's terms), its vertical field of view or orthographic height, its near and far planes times s (none far: unlimited); the aspect is the draw target's. SelectDrawTarget resets it. 0 or -1 (bad handle or index)

// --- Window size, mouse and clock ------------------------------------------------------------
// For programs other than the demo, which keeps its fixed 640 x 480 "Lighting Demo" window. The
// title, size and resizability set before InitializeLibrary stay set for later start-ups.

enum class MouseButton : std::int32_t { kLeft = 0, kRight, kMiddle, kCount };

int SetWindowTitle(const char* title);  // UTF-8 (cut at 255 bytes, on a character boundary); before or after InitializeLibrary. "Lighting Demo" until set. 0, or -1 (null)
int SetWindowSize(int width, int height);  // before InitializeLibrary: the size the window (and the headless target) opens at; after it: resizes them, and the next frame is drawn at the new size. 0, or -1 (below 1 x 1, or beyond the device's image limit; 16384 before start-up)
int SetWindowResizable(bool resizable);  // whether the user may resize the window; off until set; before or after InitializeLibrary. 0 or -1
int GetDrawTargetSize(int* width, int* height);  // the back buffer's size now, in pixels (it follows a resize at the next frame's start). 0, or -1 (null pointer, not up)
int GetMousePosition(int* x, int* y);  // where the pointer last was over the window, in draw-target pixels from the top left ((0, 0) with no window). 0, or -1 (null pointer, not up)
int IsMouseButtonDown(MouseButton button);  // non-zero while the button is down, or when it was pressed since the previous ProcessMessages; 0 otherwise (and for kCount); -1 when not up
int GetMouseWheel();  // the wheel's steps in the period the previous ProcessMessages closed, positive away from the user; 0 for none (and when not up)
double GetTime();  // seconds since InitializeLibrary on a monotonic clock (never steps back). -1 when not up

// --- Shader pairs ---------------------------------------------------------------------------

int CheckShaderPair(Handle vertexShader, Handle pixelShader);  // whether two loaded shaders fit together as a pair, as a first draw with them checks it. 0 when they fit, else -1 with the pair's line in Log.txt naming both files (bad handles or stages: -1 and a line too)

// --- Programs other than the demo -----------------------------------------------------------

int SetSingleInstance(bool single);  // call before InitializeLibrary; false lets several copies of this program run on one display (true, the default: while a copy of the same program runs there, InitializeLibrary fails). 0 (or -1 once the library is up)
int GetLogLineCount();  // the lines the library has logged since the process started, whether or not Log.txt could be written (a mark for CopyLogLines). The count, or -1 when not up
int CopyLogLines(int first, char* text, int capacity);  // the lines logged from number first (0-based) on, of the latest 32 the library holds, as many whole ones as fit, each ending in '\n', into text, NUL-terminated. The bytes copied, or -1 (not up, first < 0, null text, capacity < 1)

}  // namespace game
// clang-format on
