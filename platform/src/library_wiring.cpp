// The umbrella's one job: connect the drawing layer's hooks to the frame layer before main runs,
// so that the two halves link each other nowhere. Compiled into every program that links
// game_platform (an object of its own, which no archive can drop).
#include "drawing_layer.h"
#include "library_hooks.h"

namespace game::detail {
namespace {

struct Wiring {
  Wiring() { ConnectScene(&DrawingLayer()); }
};
const Wiring g_wiring;

}  // namespace
}  // namespace game::detail
