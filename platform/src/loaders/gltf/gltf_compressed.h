// Compressed geometry: EXT_meshopt_compression buffer views (through libmeshoptimizer) and
// KHR_draco_mesh_compression primitives (through libdraco), decoded into buffers of their own
// that the model's views and accessors are pointed at, so the rest of the loader reads them as
// plain glTF. Every size is checked against the source bytes; the decoded sizes are part of the
// model's memory budget (gltf_budget.h), which is checked before this runs.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "notes.h"
#include "status.h"

namespace game::detail {

// What tinygltf 2.7 cannot parse, rewritten before it sees the file. It cannot read a buffer
// without a uri other than a GLB's first, and reads a fallback buffer's file though it is never
// used: each buffer marked as an EXT_meshopt_compression fallback is replaced by a one-byte
// stand-in. It refuses indices without a buffer view, which is how Draco primitives have them:
// those point at the compressed view until decoded. rewritten is left empty when nothing needed
// it (the original bytes are then parsed as they are).
Status RewriteCompressedForParser(const std::uint8_t* bytes, std::size_t size, bool binary,
                                  std::vector<std::uint8_t>& rewritten);

// The decoded size of a view with EXT_meshopt_compression (its byteLength), 0 for another view.
std::uint64_t MeshoptDecodedBytes(const tinygltf::BufferView& view);

// Decodes every EXT_meshopt_compression view in place of its fallback data, with its filter.
Status DecodeMeshoptViews(tinygltf::Model& model);

// True when the primitive carries KHR_draco_mesh_compression.
bool IsDracoPrimitive(const tinygltf::Primitive& primitive);

// Decodes every KHR_draco_mesh_compression primitive: the extension's attributes (by their ids in
// the compressed data) and its indices are written as float attributes and 32-bit indices into
// the accessors the primitive names. An attribute accessor whose count differs from the decoded
// point count takes the decoded count (a note once a primitive), up to twice its own; the index
// count must match.
Status DecodeDracoPrimitives(tinygltf::Model& model, Notes& notes);

}  // namespace game::detail
