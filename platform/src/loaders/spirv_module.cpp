/*
 * Walks a SPIR-V word stream once and sorts the instructions the shader checks need into the
 * lookup tables of a SpirvModule, which its methods then query by id. ReadSpirvModule cuts the
 * stream into instructions and hands each to ReadInstruction, which files types, decorations,
 * constants, variables, access chains and stores under their ids. Nothing is cross-checked while
 * reading, because decorations come before the types and variables they describe. Relations
 * between ids are followed only in the queries, so those need a finished read.
 */
#include "spirv_module.h"

#include <spirv/unified1/spirv.h>

namespace game::detail {
namespace {

// Instructions start at word 5; of the header before them only the version is kept.
constexpr std::size_t kHeaderWords = 5;

// SPIR-V packs text four bytes to a word, lowest byte first: 0x6E69616D reads as "main". Reading
// stops at the nul or after count words, so a missing terminator cannot run past the operands.
std::string LiteralString(const std::uint32_t* operands, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    for (int byte = 0; byte < 4; ++byte) {
      const char c = static_cast<char>((operands[i] >> (8 * byte)) & 0xFFu);
      if (c == '\0') return text;
      text.push_back(c);
    }
  }
  return text;
}

// Words (operands) a nul-terminated literal string takes.
std::size_t LiteralWords(const std::uint32_t* operands, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The word holding the first zero byte ends the string. "main" fills one word completely, so
    // its nul needs a second and the result is 2, while "abc" fits in 1.
    if ((operands[i] >> 24) == 0 || (operands[i] & 0xFFu) == 0 ||
        ((operands[i] >> 8) & 0xFFu) == 0 || ((operands[i] >> 16) & 0xFFu) == 0) {
      return i + 1;
    }
  }
  return count;
}

// Adds one decoration to what the target already holds, so several instructions on the same id
// build up one record. The has... flags tell an explicit 0 from a decoration that was never given.
void ApplyDecoration(Decorations& target, std::uint32_t decoration, const std::uint32_t* operands,
                     std::size_t count) {
  // Decorations such as Block carry no operand, so op words are read only when there is one.
  const std::uint32_t value = count > 0 ? operands[0] : 0;
  switch (decoration) {
    case SpvDecorationLocation:
      target.hasLocation = true;
      target.location = value;
      break;
    case SpvDecorationComponent:
      target.component = value;
      break;
    case SpvDecorationBuiltIn:
      target.builtIn = true;
      target.builtInKind = value;
      break;
    case SpvDecorationIndex:
      target.index = value;
      break;
    case SpvDecorationDescriptorSet:
      target.set = value;
      break;
    case SpvDecorationBinding:
      target.binding = value;
      break;
    case SpvDecorationBlock:
      target.block = true;
      break;
    case SpvDecorationBufferBlock:
      target.bufferBlock = true;
      break;
    case SpvDecorationArrayStride:
      target.hasArrayStride = true;
      target.arrayStride = value;
      break;
    case SpvDecorationOffset:
      target.hasOffset = true;
      target.offset = value;
      break;
    case SpvDecorationMatrixStride:
      target.hasMatrixStride = true;
      target.matrixStride = value;
      break;
    case SpvDecorationRowMajor:
      target.rowMajor = true;
      break;
    case SpvDecorationColMajor:
      target.colMajor = true;
      break;
    default:
      break;
  }
}

// One instruction into the record; opcodes the checks do not need are skipped.
void ReadInstruction(std::uint32_t opcode, const std::uint32_t* op, std::size_t operands,
                     SpirvModule& module) {
  switch (opcode) {
    case SpvOpCapability:
      if (operands >= 1) module.capabilities.push_back(op[0]);
      break;
    case SpvOpExtension:
      module.extensions.push_back(LiteralString(op, operands));
      break;
    case SpvOpEntryPoint:
      if (operands >= 3) {
        const std::size_t nameWords = LiteralWords(op + 2, operands - 2);
        module.entryPoints.push_back(EntryPoint{op[0], LiteralString(op + 2, operands - 2)});
        // The interface ids follow the name directly, so its length in words must be known first.
        // With "main" the name takes op[2] and op[3], and the ids start at op[4]. A further entry
        // point replaces the list, while entryPoints keeps them all.
        module.interfaceIds.assign(op + 2 + nameWords, op + operands);
      }
      break;
    case SpvOpDecorate:
      // operator[] creates the record on first use, which matters because the decorated id has not
      // been declared yet at this point in a module.
      if (operands >= 2) ApplyDecoration(module.decorations[op[0]], op[1], op + 2, operands - 2);
      break;
    case SpvOpMemberDecorate:
      if (operands >= 3) {
        ApplyDecoration(module.memberDecorations[MemberKey{op[0], op[1]}], op[2], op + 3,
                        operands - 3);
      }
      break;
    case SpvOpTypeInt:
      if (operands >= 3) {
        TypeInfo& type = module.types[op[0]];
        type.kind = TypeKind::kInt;
        type.width = op[1];
        type.isSigned = op[2] != 0;
      }
      break;
    case SpvOpTypeFloat:
      if (operands >= 2) {
        TypeInfo& type = module.types[op[0]];
        type.kind = TypeKind::kFloat;
        type.width = op[1];
      }
      break;
    case SpvOpTypeVector:
    case SpvOpTypeMatrix:
      if (operands >= 3) {
        TypeInfo& type = module.types[op[0]];
        type.kind = opcode == SpvOpTypeVector ? TypeKind::kVector : TypeKind::kMatrix;
        type.element = op[1];
        type.count = op[2];
      }
      break;
    case SpvOpTypeArray:
      if (operands >= 3) {
        TypeInfo& type = module.types[op[0]];
        type.kind = TypeKind::kArray;
        // The length operand is an id, not a number, so count stays 0 for arrays and the length
        // has to be looked up with ConstantValue.
        type.element = op[1];
        type.lengthId = op[2];
      }
      break;
    case SpvOpTypeRuntimeArray:
      if (operands >= 2) {
        TypeInfo& type = module.types[op[0]];
        type.kind = TypeKind::kRuntimeArray;
        type.element = op[1];
      }
      break;
    case SpvOpTypeStruct:
      if (operands >= 1) {
        TypeInfo& type = module.types[op[0]];
        type.kind = TypeKind::kStruct;
        // Member order is kept, so a position in this list is also the member number used in
        // memberDecorations.
        type.members.assign(op + 1, op + operands);
      }
      break;
    case SpvOpTypeImage:
      // The eight operands run up to the image format, which is required but not kept.
      if (operands >= 8) {
        TypeInfo& type = module.types[op[0]];
        type.kind = TypeKind::kImage;
        type.element = op[1];
        type.dim = op[2];
        type.depth = op[3];
        type.arrayed = op[4] != 0;
        type.multisampled = op[5] != 0;
        type.sampled = op[6];
      }
      break;
    case SpvOpTypeSampledImage:
      if (operands >= 2) {
        TypeInfo& type = module.types[op[0]];
        type.kind = TypeKind::kSampledImage;
        type.element = op[1];
      }
      break;
    case SpvOpTypeSampler:
      if (operands >= 1) module.types[op[0]].kind = TypeKind::kSampler;
      break;
    case SpvOpTypeAccelerationStructureKHR:
      if (operands >= 1) module.types[op[0]].kind = TypeKind::kAccelerationStructure;
      break;
    case SpvOpTypePointer:
      // op[1] is the pointer's storage class; it is skipped because each variable records its own.
      if (operands >= 3) module.pointee[op[0]] = op[2];
      break;
    case SpvOpConstant:
    case SpvOpSpecConstant:
      // Array lengths are 32-bit integers; with no specialisation info the default stands.
      if (operands >= 3) module.constants[op[1]] = op[2];
      break;
    case SpvOpVariable:
      // Only the module's globals: a function's variables come after its OpFunction.
      if (operands >= 3 && op[2] != SpvStorageClassFunction) {
        // The size before the push is the index the new variable is about to get, so this line
        // must stay ahead of the push_back.
        module.variableIndex[op[1]] = module.variables.size();
        module.variables.push_back(SpirvModule::Variable{op[1], op[0], op[2]});
      }
      break;
    case SpvOpAccessChain:
    case SpvOpInBoundsAccessChain:
      // Requires at least one index after the base, since firstIndex is read from op[3].
      if (operands >= 4) module.accessChains[op[1]] = SpirvModule::Chain{op[2], op[3]};
      break;
    case SpvOpStore:
      if (operands >= 2) module.storedPointers.push_back(op[0]);
      break;
    default:
      break;
  }
}

}  // namespace

// The lookups return null for an id that was not recorded. Their pointers lead into the module's
// own containers, so they must not outlive it or be kept across another read into it.
const TypeInfo* SpirvModule::Type(std::uint32_t id) const {
  const auto found = types.find(id);
  return found != types.end() ? &found->second : nullptr;
}

const Decorations* SpirvModule::DecorationsOf(std::uint32_t id) const {
  const auto found = decorations.find(id);
  return found != decorations.end() ? &found->second : nullptr;
}

const Decorations* SpirvModule::MemberDecorationsOf(std::uint32_t structId,
                                                    std::uint32_t member) const {
  const auto found = memberDecorations.find(MemberKey{structId, member});
  return found != memberDecorations.end() ? &found->second : nullptr;
}

const SpirvModule::Variable* SpirvModule::VariableOf(std::uint32_t id) const {
  const auto found = variableIndex.find(id);
  return found != variableIndex.end() ? &variables[found->second] : nullptr;
}

// On failure value is left untouched, so callers must test the result before using it.
bool SpirvModule::ConstantValue(std::uint32_t id, std::uint32_t& value) const {
  const auto found = constants.find(id);
  if (found == constants.end()) return false;
  value = found->second;
  return true;
}

// Tries each stored pointer first as a variable, then as an access chain one step from its base.
// Only stores count: declaring the built-in or listing it in the interface is not enough.
bool SpirvModule::WritesBuiltInOutput(std::uint32_t builtIn) const {
  // Whether the variable is an output block (a vertex stage's, so not an array) whose member
  // `member` is the built-in.
  const auto blockMember = [&](std::uint32_t variableId, std::uint32_t& member) {
    const Variable* variable = VariableOf(variableId);
    // The storage test keeps out input blocks, which may carry the same built-in decorations.
    if (variable == nullptr || variable->storage != SpvStorageClassOutput) return false;
    const auto pointed = pointee.find(variable->pointerType);
    if (pointed == pointee.end()) return false;
    const std::uint32_t structId = pointed->second;
    const TypeInfo* type = Type(structId);
    if (type == nullptr || type->kind != TypeKind::kStruct) return false;
    for (std::uint32_t m = 0; m < type->members.size(); ++m) {
      const Decorations* found = MemberDecorationsOf(structId, m);
      if (found != nullptr && found->builtIn && found->builtInKind == builtIn) {
        member = m;
        return true;
      }
    }
    return false;
  };
  const auto isOutputBuiltIn = [&](std::uint32_t id) {
    const Variable* variable = VariableOf(id);
    const Decorations* found = DecorationsOf(id);
    return variable != nullptr && variable->storage == SpvStorageClassOutput && found != nullptr &&
           found->builtIn && found->builtInKind == builtIn;
  };
  for (const std::uint32_t pointer : storedPointers) {
    std::uint32_t member = 0;
    // A store straight to the block variable writes all its members at once, so finding the
    // built-in among them is enough and its number is not needed here.
    if (isOutputBuiltIn(pointer) || blockMember(pointer, member)) return true;
    const auto chain = accessChains.find(pointer);
    if (chain == accessChains.end()) continue;
    // Covers a store to one element or component of a variable that is itself the built-in,
    // whatever the index.
    if (isOutputBuiltIn(chain->second.base)) return true;
    std::uint32_t index = 0;
    // In a block only the member the chain selects is written. If the built-in is member 1, a
    // chain whose first index is the constant 1 matches, and one with constant 0 writes a
    // neighbour and does not.
    if (blockMember(chain->second.base, member) && ConstantValue(chain->second.firstIndex, index) &&
        index == member) {
      return true;
    }
  }
  return false;
}

// Clears the record first, so a module object can be reused without ids from an earlier shader
// leaking in.
void ReadSpirvModule(const std::uint32_t* words, std::size_t wordCount, SpirvModule& module) {
  module = SpirvModule{};
  if (wordCount > 1) module.version = words[1];
  std::size_t at = kHeaderWords;
  while (at < wordCount) {
    // The high half of the first word is the length in words, that word included, and the low half
    // the opcode: 0x00040015 is opcode 21 with length 4, so three operands.
    const std::uint32_t length = words[at] >> 16;
    const std::uint32_t opcode = words[at] & 0xFFFFu;
    // A zero length would never advance the loop, and a length past the end would read outside
    // words. Either ends the reading, with what came before kept.
    if (length == 0 || at + length > wordCount) break;
    ReadInstruction(opcode, words + at + 1, length - 1, module);
    at += length;
  }
}

}  // namespace game::detail
