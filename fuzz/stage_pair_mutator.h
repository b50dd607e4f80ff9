// Mutates one module of a stage pair in its disassembly, where the interface can be edited by
// meaning (locations, components, interpolation, array sizes, vector sizes, variable types,
// capabilities), then assembles it again. Byte-level mutation almost never gets past the
// validator; these edits mostly do, and so reach the guard's interface checks and the driver.
#pragma once

#include <cstddef>
#include <cstdint>

namespace game::fuzz {

// Rewrites data (size bytes, room for maxSize) into a mutated pair; returns the new size, or 0
// when no mutant could be assembled.
std::size_t MutateStagePair(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                            unsigned seed);

}  // namespace game::fuzz
