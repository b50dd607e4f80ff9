// The glTF container: a .gltf JSON text or a GLB file (header, JSON chunk, binary chunk), checked
// before tinygltf parses it, and the parse itself.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gltf_files.h"
#include "status.h"

namespace game::detail {

// The bytes of images that came as data URIs or files, by image index; buffer-view images are
// read later from their checked view.
using ImageBytes = std::map<int, std::vector<std::uint8_t>>;

// Checks the container (GLB lengths, JSON size and nesting depth), then parses it with tinygltf,
// reading the other files through files; tinygltf's own exceptions are caught here. The reason
// of what is wrong, with a detail, on failure.
Status ParseGltf(const std::uint8_t* bytes, std::size_t size, const std::string& folder,
                 ModelFolderFiles& files, ImageBytes& imageBytes, tinygltf::Model& model);

}  // namespace game::detail
