// What a glTF JSON text holds, checked in one streaming pass before tinygltf builds anything from
// it: tinygltf reads glTF's integer members into an int, so a number past 32 bits would arrive
// wrapped (wrapT 2^33 as 0, a bufferView 2^32 as view 0), and it builds every element of the
// top-level arrays, hundreds of bytes each, however few of them a scene uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status.h"

namespace game::detail {

// The memory tinygltf takes for the elements of the top-level arrays (its structures, their
// vector's growth and the JSON tree it parses them from), at most: a quarter of the model budget.
inline constexpr std::uint64_t kMaxParsedObjectBytes = 128ull << 20;

// kModelParseFailed for an integer outside a 32-bit int in glTF's own members (extras and
// extensions are the file's own business and are not looked at), naming where it stands and the
// number as written; kModelBadMaterial for a material's baseColorFactor or emissiveFactor of
// another length than 4 or 3; kModelOverBudget when the top-level arrays' elements would take more
// than kMaxParsedObjectBytes, naming the largest array and its count. Text that does not parse
// passes: tinygltf says what is wrong with it.
Status PrescanJson(const std::uint8_t* text, std::size_t length);

// The bytes kMaxParsedObjectBytes counts for one element of the top-level array named key.
std::uint64_t ParsedBytesPerElement(const char* key);

}  // namespace game::detail
