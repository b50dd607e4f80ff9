// Why an operation failed. One list, so tests compare codes and the log prints the text.
// Each area keeps its own block; add new reasons at the end of your block.
#pragma once

#define GAME_FAILURE_REASONS(X)                                                            \
  X(kNone, "no failure")                                                                   \
  /* library state and handles */                                                          \
  X(kNotInitialized, "the library is not initialised")                                     \
  X(kBadHandle, "invalid, stale or wrong-kind handle")                                     \
  X(kNoRoom, "no free slot left")                                                          \
  X(kBadArgument, "invalid argument")                                                      \
  X(kNullFileName, "no file name given")                                                   \
  /* start-up, window, device, frame */                                                    \
  X(kAlreadyRunning, "another copy is already running (window class in use)")              \
  X(kNoDisplay, "no usable display")                                                       \
  X(kWindowFailed, "the window could not be created")                                      \
  X(kNoVulkan, "no Vulkan driver")                                                         \
  X(kNoDevice, "no suitable Vulkan device")                                                \
  X(kNoSurfaceFormat, "the surface offers no suitable colour format")                      \
  X(kVulkanFailed, "a Vulkan call failed")                                                 \
  X(kOutOfMemory, "out of memory")                                                         \
  X(kCaptureFailed, "the frame capture could not be written")                              \
  X(kDisplayLost, "the connection to the display was lost")                                \
  /* files */                                                                              \
  X(kFileNotFound, "file not found")                                                       \
  X(kFileUnreadable, "file cannot be read")                                                \
  X(kNotRegularFile, "not a regular file")                                                 \
  X(kFileTooLarge, "file too large")                                                       \
  X(kPathRefused, "path refused (absolute, climbing out of the model's folder, or empty)") \
  /* shaders */                                                                            \
  X(kShaderEmpty, "empty shader file")                                                     \
  X(kShaderSizeNotWords, "size is not a multiple of 4 bytes")                              \
  X(kShaderBadMagic, "not SPIR-V (bad magic number)")                                      \
  X(kShaderInvalid, "invalid SPIR-V")                                                      \
  X(kShaderNoEntryPoint, "no entry point \"main\"")                                        \
  X(kShaderWrongStage, "wrong shader stage")                                               \
  X(kShaderInputMismatch, "vertex input the library's vertex layout does not provide")     \
  X(kShaderOutputMismatch, "fragment output does not match the colour target")             \
  X(kShaderBindingMismatch, "resource binding the library does not provide")               \
  X(kShaderReflectionFailed, "shader reflection failed")                                   \
  X(kShaderInterfaceUnsupported, "stage input or output the library cannot place")         \
  X(kShaderInterfacePastLimits, "stage interface past the device's limits")                \
  X(kShaderFeatureNotEnabled, "capability or extension the device was not created with")   \
  /* models */                                                                             \
  X(kModelParseFailed, "glTF parse failed")                                                \
  X(kModelNoGeometry, "no triangle geometry")                                              \
  X(kModelBadAccessor, "accessor out of range or malformed")                               \
  X(kModelBadBufferView, "buffer view out of range or malformed")                          \
  X(kModelBadBuffer, "buffer missing or too short")                                        \
  X(kModelBadIndex, "index value past the vertex count")                                   \
  X(kModelBadImage, "image cannot be decoded")                                             \
  X(kModelImageTooLarge, "image too large")                                                \
  X(kModelMissingTexture, "texture missing; using a fallback")                             \
  X(kModelTooLarge, "model too large")                                                     \
  X(kModelBadNode, "node hierarchy malformed")                                             \
  X(kModelBadMaterial, "material or texture reference malformed")                          \
  X(kModelUnsupportedExtension, "requires a glTF extension that is not supported")         \
  X(kModelBadCompression, "compressed geometry does not decode")                           \
  X(kModelOverBudget, "model needs more memory than its budget")                           \
  X(kModelNotFinite, "vertex data not finite after the node transforms")                   \
  X(kDecoderLibraryMissing, "the decoder library this file needs cannot be loaded")        \
  X(kModelBadAnimation, "animation or skin malformed")                                     \
  X(kModelNewerVersion, "needs a newer glTF version")                                      \
  /* drawing */                                                                            \
  X(kPipelineFailed, "graphics pipeline could not be created")                             \
  X(kUploadFailed, "upload to the device failed")                                          \
  X(kShaderStagesMismatch, "the shader pair's stages do not fit together")                 \
  X(kShaderNoPointSize,                                                                    \
    "vertex shader does not write gl_PointSize, which drawing POINTS primitives needs")

namespace game::detail {

// Values count up from 0 in table order: kNone is 0, kNotInitialized 1, kBadHandle 2. An entry put
// inside an earlier block raises the value of every reason after it, so compare by name and don't
// keep the numbers. kNone is the one value Status::Ok() takes as success, and WriteNotes prints a
// note carrying it as a plain line; a failure given kNone would thus pass for no failure at all.
enum class Reason : int {
// Keeps the name and drops the text. The comma after the last enumerator is allowed, so the last
// entry needs no special form.
#define GAME_REASON_ENUM(name, text) name,
  // A name used twice in the table stops the build here, as a repeated enumerator. The helper
  // macro is undefined straight after, so it does not leak into the files that include this
  // header.
  GAME_FAILURE_REASONS(GAME_REASON_ENUM)
#undef GAME_REASON_ENUM
};

// The text is a string literal, so the pointer stays valid for the whole run and nobody frees it.
// A value outside the table, such as static_cast<Reason>(-1), gives "unknown reason". WriteFailure
// calls this while it holds the log's mutex, so it must not log anything itself: LogLine would
// lock the same non-recursive mutex again. With subject "a.glb" and kFileNotFound the line reads
// "a.glb: file not found".
const char* ReasonText(Reason reason);  // the log text of a reason
// Made with the preprocessor's # operator from the enumerator as the table spells it, so renaming
// an entry changes this string too, while rewording its text does not. A value outside the table
// gives "unknown". The result is a string literal, as with ReasonText.
const char* ReasonName(Reason reason);  // "kFileNotFound" and so on, for test messages

}  // namespace game::detail
