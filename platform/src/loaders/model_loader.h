// Reads a glTF 2.0 model (.gltf with its buffers and images beside it, or .glb) into ModelData.
// Everything is checked before use; files are opened only inside the model's own folder.
//
// What is taken: every triangle primitive (TRIANGLES; strips and fans are converted) and line
// primitive (LINES; loops and strips are converted to index pairs; without NORMAL they draw
// unlit, with an unlit copy of their material) of the default scene, else scene 0; with nodes but
// no scenes, every root node; with no nodes at all, every mesh once, untransformed. A model without
// animations, skins or morph targets has its node transforms baked in (a mesh drawn by two nodes is
// stored twice); a posable one keeps its node tree, skins (JOINTS_0/1 and WEIGHTS_0/1: up to eight
// influences), morph targets (POSITION, NORMAL and TANGENT deltas) and animations (LINEAR, STEP,
// CUBICSPLINE) in ModelData::rig, reads each mesh primitive once, and its vertices are the rest
// pose (model_pose.h). A primitive without POSITION, or of points, is skipped; when nothing is left
// the failure names the first one skipped and why.
// The frame: missing normals are generated smooth (area-weighted); missing tangents are generated
// from the normal texture's coordinate set with the tangent generator's conventions (tangents.h:
// angle-weighted, vertices split where mirrored uvs meet; any perpendicular where the texture
// coordinates are degenerate); missing texture coordinates are zeros, a missing COLOR_0 white.
// binormal = cross(normal, tangent) * w, up the image (along -v), converted with the model.
// Read: TEXCOORD_0 and TEXCOORD_1 (float, normalised unsigned byte or short), COLOR_0 (VEC3 or
// VEC4 of the same types). Materials: base colour factor and texture, emissive factor (times
// KHR_materials_emissive_strength) and texture, normal texture with its scale, alphaMode and
// alphaCutoff, doubleSided; per texture its sampler, its texCoord set and KHR_texture_transform.
// Winding: in the output, cross(b - a, c - a) of every triangle points out of its front face
// (glTF's counter-clockwise order reversed; mirrored node transforms are accounted for).
// Read: sparse accessors; KHR_mesh_quantization's integer attributes; EXT_meshopt_compression and
// KHR_draco_mesh_compression (gltf_compressed.h); the extension table is in gltf_extensions.cpp.
// Refused (a failure): asset.minVersion above 2.0, malformed animations and skins (gltf_rig.h), a
// vertex naming a joint past its skin, a mode that is not glTF's, an extension in
// extensionsRequired that is not in that table (one only in
// extensionsUsed is noted once and ignored), accessors or views out of range, misaligned or with
// a stride below the element size, index values past the vertex count, compressed data that does
// not decode, vertex data that is not finite (as read, or after the node transforms), a material
// index that does not exist, malformed node hierarchies (loops, two parents, deeper than
// kMaxNodeDepth; a scene root that is also a child is drawn once as a root, noted), an image
// buffer view out of range, JSON nested deeper than kMaxModelJsonDepth or longer than
// kMaxModelJsonBytes, and a model over kMaxModelPrimitives, kMaxModelVertices, kMaxModelIndices
// or kModelMemoryBudgetBytes, found before it is decoded.
// Textures: PNG, JPEG, and WebP through EXT_texture_webp (the texture's source is the fallback
// when the WebP image cannot be used). An image over the limits is scaled down, with a note.
// Fallback (a note, not a failure): a texture whose file is missing or outside the folder, whose
// index or image does not exist, whose image does not decode as PNG, JPEG or WebP or claims more
// than the source caps (image_decode.h), or that uses a texture coordinate set other than 0 or
// 1; a sampler that does not exist or has an unknown wrap mode; a malformed alphaMode, cut-off,
// normal scale, emissive strength or texture transform member.
// Material extras: "diffuse", "ambient", "specular" (3 or 4 numbers, alpha 1 when 3) and "power"
// (a number >= 0); a malformed extra keeps its default with a note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image_decode.h"
#include "model_data.h"
#include "reasons.h"
#include "status.h"

namespace game::detail {

inline constexpr std::size_t kMaxModelFileBytes = 256u << 20;  // any single file the loader reads
inline constexpr std::size_t kMaxModelJsonBytes = 32u << 20;   // the JSON text or GLB JSON chunk
inline constexpr int kMaxModelJsonDepth = 64;  // nesting of arrays and objects; tinygltf recurses
inline constexpr int kMaxNodeDepth = 64;       // node hierarchy below a scene root
inline constexpr std::size_t kMaxModelVertices = 1u << 21;  // of the copies kept (SharedMeshes)
inline constexpr std::size_t kMaxModelIndices = 1u << 23;
// Primitives of one model: each is one draw, and a frame has this many draw slots, so a model that
// loads can always be drawn in full.
inline constexpr std::size_t kMaxModelPrimitives = 4096;
// All a model holds once read (its vertices and indices, the working copies of its primitives,
// decoded compressed data and its images with their mip chains), checked before any of it is
// allocated. The caps above fit inside it: 2M vertices and 8M indices take 144 MiB.
inline constexpr std::uint64_t kModelMemoryBudgetBytes = 512ull << 20;

// Success, or the reason with what was wrong in its detail, out left empty but for its notes.
// Missing textures are not failures: they fall back (-1 image index) with a note. Logs nothing:
// the caller writes out.notes (WriteNotes, naming the file), then the failure if there is one.
// Textures are scaled down to imageLimits (the library passes the device's limit where it is
// lower).
Status LoadModelData(const char* path, ModelData& out,
                     const ImageLimits& imageLimits = ImageLimits{});

// As LoadModelData for a model already in memory (.gltf text or .glb, told apart by the GLB
// magic), whose other files are read from folder ("" for the working directory).
Status LoadModelDataFromMemory(const std::uint8_t* bytes, std::size_t size, const char* folder,
                               ModelData& out, const ImageLimits& imageLimits = ImageLimits{});

}  // namespace game::detail
