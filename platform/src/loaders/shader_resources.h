// The guard's resource rules over the module's one reading (spirv_module.h): uniform blocks only
// at set 0 binding 0 (at most sizeof(FrameBlock)) and set 1 binding 0 (at most sizeof(DrawBlock));
// combined image samplers only at set 1 bindings 1 to 5, float 2D, not arrayed, multisampled or
// depth; nothing else: no push constants, storage buffers or images, separate samplers or images,
// subpass inputs, acceleration structures. Every resource the entry point lists counts, used or
// not (before SPIR-V 1.4, every resource the module declares).
#pragma once

#include "spirv_module.h"
#include "status.h"

namespace game::detail {

// Success, or the first resource the library's descriptor layout has no place for.
Status CheckShaderResources(const SpirvModule& module);

}  // namespace game::detail
