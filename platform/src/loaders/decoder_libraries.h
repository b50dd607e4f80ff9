// The decoders that only some files need, opened on first use: libgame_draco.so (the project's
// shim over Debian's libdraco) for KHR_draco_mesh_compression, libmeshoptimizer for
// EXT_meshopt_compression, libwebp for WebP images. A program that loads a plain glTF with PNG or
// JPEG images maps none of them; without a package, the files that need it are refused with a
// reason that names the library, and every other file loads as before.
#pragma once

#include <meshoptimizer.h>
#include <webp/decode.h>

#include <cstddef>

#include "draco_shim/draco_shim.h"
#include "status.h"

namespace game::detail {

enum class DecoderLibrary { kDraco, kMeshopt, kWebp };

// The C functions' own types (the header's C++ overloads make decltype ambiguous for the first
// three; the compiler checks each against the header's declaration in decoder_libraries.cpp).
using MeshoptDecode = int (*)(void* destination, std::size_t count, std::size_t size,
                              const unsigned char* buffer, std::size_t bufferSize);

struct MeshoptFunctions {
  MeshoptDecode decodeVertexBuffer;
  MeshoptDecode decodeIndexBuffer;
  MeshoptDecode decodeIndexSequence;
  decltype(&meshopt_decodeFilterOct) decodeFilterOct;
  decltype(&meshopt_decodeFilterQuat) decodeFilterQuat;
  decltype(&meshopt_decodeFilterExp) decodeFilterExp;
};

// libwebp's header wraps the first two in inline functions that pass WEBP_DECODER_ABI_VERSION.
struct WebpFunctions {
  decltype(&WebPInitDecoderConfigInternal) initDecoderConfig;
  decltype(&WebPGetFeaturesInternal) getFeatures;
  decltype(&WebPDecode) decode;
  decltype(&WebPFreeDecBuffer) freeDecBuffer;
  decltype(&WebPGetInfo) getInfo;
};

// Each opens its library on the first call (once per process, safe from several threads at once:
// the image decode workers) and hands out the same table afterwards; a failure (the library not
// found, a function missing from it) is kDecoderLibraryMissing with the library's name and the
// system's text, and is the same on every later call.
Status DracoDecoder(const GameDracoShim*& out);
Status MeshoptDecoder(const MeshoptFunctions*& out);
Status WebpDecoder(const WebpFunctions*& out);

// For tests: the library is looked for under name (a SONAME or a path) from the next call on,
// as though the program had started afresh; null goes back to the real one. Not for use while
// another thread decodes.
void UseDecoderLibraryNameForTest(DecoderLibrary library, const char* name);

}  // namespace game::detail
