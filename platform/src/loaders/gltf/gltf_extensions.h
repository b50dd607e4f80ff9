// glTF extensions: the one table of those the loader reads, and the check of a model's
// extensionsRequired and extensionsUsed against it.
#pragma once

#include <tiny_gltf.h>

#include <string>

#include "notes.h"
#include "status.h"

namespace game::detail {

// True when the loader reads the extension (the table in gltf_extensions.cpp).
bool SupportedExtension(const std::string& name);

// A failure naming the first extension in extensionsRequired that is not supported. Each
// unsupported extension that is only used is named once, in a note; the model is then read
// without it.
Status CheckExtensions(const tinygltf::Model& model, Notes& notes);

}  // namespace game::detail
