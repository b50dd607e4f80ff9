// The drawing layer's side of the seam (library_hooks.h): the hooks the umbrella connects to the
// frame layer at start-up (platform/src/library_wiring.cpp).
#pragma once

#include "library_hooks.h"

namespace game::detail {

SceneHooks& DrawingLayer();  // the one instance, on the layer's SceneState

}  // namespace game::detail
