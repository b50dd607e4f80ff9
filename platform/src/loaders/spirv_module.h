// The one reading of a SPIR-V module the shader checks share: the guard's entry point and
// resource checks and the stage interface all look at this record. It is read straight from the
// instructions of a module the validator has accepted (or the library's own, built with it), so
// lengths, ids and types are known to be sound; what it keeps is what the checks need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace game::detail {

enum class TypeKind : std::uint8_t {
  kOther,
  kInt,
  kFloat,
  kVector,
  kMatrix,
  kArray,
  kRuntimeArray,
  kStruct,
  kImage,
  kSampledImage,
  kSampler,
  kAccelerationStructure,
};

struct TypeInfo {
  TypeKind kind = TypeKind::kOther;
  std::uint32_t width = 0;     // bits, for kInt and kFloat
  bool isSigned = false;       // kInt
  std::uint32_t element = 0;   // component type (kVector), column type (kMatrix), array element,
                               // the sampled type (kImage), the image type (kSampledImage)
  std::uint32_t count = 0;     // components, columns or elements
  std::uint32_t lengthId = 0;  // kArray: the constant holding the length
  std::vector<std::uint32_t> members;
  // kImage: its operands as declared.
  std::uint32_t dim = 0;
  std::uint32_t depth = 0;  // 0 no depth image, 1 depth, 2 not said
  bool arrayed = false;
  bool multisampled = false;
  std::uint32_t sampled = 0;  // 1 sampled, 2 storage (read or written without a sampler)
};

struct Decorations {
  bool hasLocation = false;
  std::uint32_t location = 0;
  std::uint32_t component = 0;
  bool builtIn = false;
  std::uint32_t builtInKind = 0;  // which one (SpvBuiltIn), when builtIn
  std::uint32_t index = 0;        // fragment outputs: dual-source blending index
  std::uint32_t set = 0;
  std::uint32_t binding = 0;
  bool block = false;
  bool bufferBlock = false;
  bool hasArrayStride = false;
  std::uint32_t arrayStride = 0;
  bool hasOffset = false;  // members
  std::uint32_t offset = 0;
  bool hasMatrixStride = false;
  std::uint32_t matrixStride = 0;
  bool rowMajor = false;
  bool colMajor = false;
};

struct MemberKey {
  std::uint32_t structId;
  std::uint32_t member;
  bool operator==(const MemberKey& other) const {
    return structId == other.structId && member == other.member;
  }
};
struct MemberKeyHash {
  std::size_t operator()(const MemberKey& key) const {
    return (std::size_t{key.structId} << 20) ^ key.member;
  }
};

struct EntryPoint {
  std::uint32_t executionModel = 0;
  std::string name;
};

struct SpirvModule {
  std::uint32_t version = 0;  // the header's, 0x00010600 for SPIR-V 1.6
  std::vector<EntryPoint> entryPoints;
  std::vector<std::uint32_t> capabilities;
  std::vector<std::string> extensions;
  std::vector<std::uint32_t> interfaceIds;  // of the last entry point
  std::unordered_map<std::uint32_t, TypeInfo> types;
  std::unordered_map<std::uint32_t, std::uint32_t> pointee;  // pointer type -> pointee type
  std::unordered_map<std::uint32_t, std::uint32_t> constants;
  std::unordered_map<std::uint32_t, Decorations> decorations;
  std::unordered_map<MemberKey, Decorations, MemberKeyHash> memberDecorations;
  struct Variable {
    std::uint32_t id;
    std::uint32_t pointerType;
    std::uint32_t storage;
  };
  std::vector<Variable> variables;  // global variables, in the module's order
  std::unordered_map<std::uint32_t, std::size_t> variableIndex;  // id -> index in variables
  // Access chains (result -> base and first index id) and every pointer an OpStore writes
  // through: enough to tell which built-in outputs the stage writes.
  struct Chain {
    std::uint32_t base;
    std::uint32_t firstIndex;
  };
  std::unordered_map<std::uint32_t, Chain> accessChains;
  std::vector<std::uint32_t> storedPointers;

  const TypeInfo* Type(std::uint32_t id) const;
  const Decorations* DecorationsOf(std::uint32_t id) const;
  const Decorations* MemberDecorationsOf(std::uint32_t structId, std::uint32_t member) const;
  const Variable* VariableOf(std::uint32_t id) const;
  // The value of an integer constant (a specialisation constant's default), or false.
  bool ConstantValue(std::uint32_t id, std::uint32_t& value) const;
  // Whether some OpStore writes the output built-in `builtIn` (an SpvBuiltIn): through a
  // variable decorated with it, a member of an output block decorated with it, or the whole block.
  bool WritesBuiltInOutput(std::uint32_t builtIn) const;
};

// Reads every instruction the checks need. words holds wordCount words, the header included.
void ReadSpirvModule(const std::uint32_t* words, std::size_t wordCount, SpirvModule& module);

}  // namespace game::detail
