// The stage interface read straight from the instructions: the validator has already checked
// their lengths, ids and types, so what is left is what Vulkan and the driver demand beyond valid
// SPIR-V. Locations follow Vulkan's assignment rules for 32-bit types: a scalar or vector takes
// one location from its Component on, a matrix one location per column, an array one per
// element (times the element's), a structure its members in order unless a member carries its
// own Location. Larger interfaces crash some drivers outright, so nothing past the limits passes.
#include "shader_stage_interface.h"

#include <spirv_cross_c.h>  // for the SPIR-V enums (spirv.h) it carries

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "shader_interface.h"

namespace game::detail {
namespace {

// A SPIR-V module opens with five words (magic number, version, generator, id bound, schema); the
// instructions start right after them.
constexpr std::size_t kHeaderWords = 5;

// What Vulkan 1.3 allows with no device feature, for the stages the library uses.
constexpr SpvCapability kAlwaysAllowed[] = {
    SpvCapabilityMatrix,          SpvCapabilityShader,
    SpvCapabilitySampled1D,       SpvCapabilityImage1D,
    SpvCapabilitySampledBuffer,   SpvCapabilityImageBuffer,
    SpvCapabilityImageQuery,      SpvCapabilityDerivativeControl,
    SpvCapabilityInputAttachment, SpvCapabilityStorageImageExtendedFormats,
};

// Ties a capability to the device flag that permits it. The pointer to member lets one loop read
// whichever flag a row names; the two strings serve the failure text.
struct FeatureCapability {
  SpvCapability capability;
  bool ShaderFeatures::*feature;
  const char* featureName;
  const char* capabilityName;
};

// Two capabilities may share a flag, as both cube array rows do. A capability that is neither here
// nor in kAlwaysAllowed is refused, so supporting a new one means adding a row.
constexpr FeatureCapability kFeatureCapabilities[] = {
    {SpvCapabilityClipDistance, &ShaderFeatures::clipDistance, "shaderClipDistance",
     "ClipDistance"},
    {SpvCapabilityCullDistance, &ShaderFeatures::cullDistance, "shaderCullDistance",
     "CullDistance"},
    {SpvCapabilityFloat64, &ShaderFeatures::float64, "shaderFloat64", "Float64"},
    {SpvCapabilityInt64, &ShaderFeatures::int64, "shaderInt64", "Int64"},
    {SpvCapabilityInt16, &ShaderFeatures::int16, "shaderInt16", "Int16"},
    {SpvCapabilitySampleRateShading, &ShaderFeatures::sampleRateShading, "sampleRateShading",
     "SampleRateShading"},
    {SpvCapabilityGeometry, &ShaderFeatures::geometryShader, "geometryShader", "Geometry"},
    {SpvCapabilityTessellation, &ShaderFeatures::tessellationShader, "tessellationShader",
     "Tessellation"},
    {SpvCapabilityImageCubeArray, &ShaderFeatures::imageCubeArray, "imageCubeArray",
     "ImageCubeArray"},
    {SpvCapabilitySampledCubeArray, &ShaderFeatures::imageCubeArray, "imageCubeArray",
     "SampledCubeArray"},
    {SpvCapabilityImageGatherExtended, &ShaderFeatures::imageGatherExtended,
     "shaderImageGatherExtended", "ImageGatherExtended"},
    {SpvCapabilityMinLod, &ShaderFeatures::resourceMinLod, "shaderResourceMinLod", "MinLod"},
    {SpvCapabilitySparseResidency, &ShaderFeatures::resourceResidency, "shaderResourceResidency",
     "SparseResidency"},
    {SpvCapabilityStorageImageMultisample, &ShaderFeatures::storageImageMultisample,
     "shaderStorageImageMultisample", "StorageImageMultisample"},
    {SpvCapabilityStorageImageReadWithoutFormat, &ShaderFeatures::storageImageReadWithoutFormat,
     "shaderStorageImageReadWithoutFormat", "StorageImageReadWithoutFormat"},
    {SpvCapabilityStorageImageWriteWithoutFormat, &ShaderFeatures::storageImageWriteWithoutFormat,
     "shaderStorageImageWriteWithoutFormat", "StorageImageWriteWithoutFormat"},
    {SpvCapabilityMultiViewport, &ShaderFeatures::multiViewport, "multiViewport", "MultiViewport"},
};

// Extensions that are part of Vulkan 1.3 and need no device feature of their own.
constexpr const char* kAllowedExtensions[] = {
    "SPV_KHR_storage_buffer_storage_class",
    "SPV_KHR_terminate_invocation",
    "SPV_KHR_non_semantic_info",
};

// Types the parser does not record, such as booleans and images, have no entry in Module::types,
// so looking them up fails instead of giving kOther.
enum class TypeKind : std::uint8_t { kOther, kInt, kFloat, kVector, kMatrix, kArray, kStruct };

// Which fields mean something depends on kind. An array leaves count at 0, because SPIR-V gives
// its length as the id of a constant, which is looked up when needed.
struct TypeInfo {
  TypeKind kind = TypeKind::kOther;
  std::uint32_t width = 0;     // bits, for kInt and kFloat
  bool isSigned = false;       // kInt
  std::uint32_t element = 0;   // component type (kVector), column type (kMatrix), kArray element
  std::uint32_t count = 0;     // components, columns or elements
  std::uint32_t lengthId = 0;  // kArray: the constant holding the length
  std::vector<std::uint32_t> members;
};

struct Decorations {
  // Needed because location 0 is valid: the number alone could not tell "at location 0" from "no
  // location".
  bool hasLocation = false;
  std::uint32_t location = 0;
  std::uint32_t component = 0;
  bool builtIn = false;
  std::uint32_t index = 0;  // fragment outputs: dual-source blending index
};

// SPIR-V decorates a member through its structure type and position, not through a variable, so
// both numbers are needed to find its decorations.
struct MemberKey {
  std::uint32_t structId;
  std::uint32_t member;
  bool operator==(const MemberKey& other) const {
    return structId == other.structId && member == other.member;
  }
};
struct MemberKeyHash {
  std::size_t operator()(const MemberKey& key) const {
    // Keeps the two numbers in separate bits while the member stays below 2^20: structure 3,
    // member 2 gives 3145728 ^ 2 = 3145730. Keys that do collide are told apart by operator==.
    return (std::size_t{key.structId} << 20) ^ key.member;
  }
};

// Tables by id, filled in one pass by ParseModule and read by the checks afterwards. From a
// variable the path is its pointer type, then pointee, then types; names and locations come from
// the decoration tables under the variable's or structure's id.
struct Module {
  std::vector<std::uint32_t> capabilities;
  std::vector<std::string> extensions;
  // From SPIR-V 1.4 on, the entry point lists its global variables of all storage classes, not
  // just inputs and outputs, so ReadVariables filters by class.
  std::vector<std::uint32_t> interfaceIds;
  std::unordered_map<std::uint32_t, TypeInfo> types;
  std::unordered_map<std::uint32_t, std::uint32_t> pointee;  // pointer type -> pointee type
  // Holds the low-order 32 bits of a constant, which is all an array length needs.
  std::unordered_map<std::uint32_t, std::uint32_t> constants;
  std::unordered_map<std::uint32_t, Decorations> decorations;
  std::unordered_map<MemberKey, Decorations, MemberKeyHash> memberDecorations;
  struct Variable {
    std::uint32_t pointerType;
    std::uint32_t storage;
  };
  std::unordered_map<std::uint32_t, Variable> variables;
};

// Characters are packed four to a word, lowest byte first: 0x6E69616D yields 6D, 61, 69, 6E, which
// is "main". Reading stops at the nul or after count words, whichever comes first.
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
  // The word holding the nul is the string's last. "main" fills one word and needs a second for
  // its nul, so it takes 2; a three-letter name takes 1. Without a nul, the whole range counts as
  // the string.
  for (std::size_t i = 0; i < count; ++i) {
    if ((operands[i] >> 24) == 0 || (operands[i] & 0xFFu) == 0 ||
        ((operands[i] >> 8) & 0xFFu) == 0 || ((operands[i] >> 16) & 0xFFu) == 0) {
      return i + 1;
    }
  }
  return count;
}

// Serves variables and members alike. Decorations that do not affect placement are dropped, and if
// one is given twice the later value stands.
void ApplyDecoration(Decorations& target, std::uint32_t decoration, const std::uint32_t* operands,
                     std::size_t count) {
  // A decoration without a literal reads as 0, which keeps operands[0] from being touched when
  // there is none.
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
      // Which built-in it is does not matter here: the flag takes the variable out of location
      // placement, and its size is worked out from its type.
      target.builtIn = true;
      break;
    case SpvDecorationIndex:
      target.index = value;
      break;
    default:
      break;
  }
}

// Collects facts without judging them. SPIR-V puts decorations before the types and variables they
// refer to, so everything is stored by id here and joined once the pass is over.
void ParseModule(const std::uint32_t* words, std::size_t wordCount, Module& module) {
  std::size_t at = kHeaderWords;
  while (at < wordCount) {
    // The first word holds the length in its high half and the opcode in its low half. 0x0004003B
    // is four words of opcode 59 (OpVariable), which leaves three operands.
    const std::uint32_t length = words[at] >> 16;
    const std::uint32_t opcode = words[at] & 0xFFFFu;
    // A length of 0 would keep the loop on the same word for good, and one past the end would let
    // the cases below read outside the words.
    if (length == 0 || at + length > wordCount) break;
    const std::uint32_t* op = words + at + 1;
    const std::size_t operands = length - 1;
    switch (opcode) {
      case SpvOpCapability:
        if (operands >= 1) module.capabilities.push_back(op[0]);
        break;
      case SpvOpExtension:
        module.extensions.push_back(LiteralString(op, operands));
        break;
      case SpvOpEntryPoint:
        if (operands >= 3) {
          // The operands are the execution model, the function id, the name and then the interface
          // ids. With "main" and two ids there are 6: the name takes 2 words, so the ids are op[4]
          // and op[5].
          const std::size_t nameWords = LiteralWords(op + 2, operands - 2);
          // Replaces the earlier list instead of adding to it, which fits a module with a single
          // entry point, as Reflect has made sure of.
          module.interfaceIds.assign(op + 2 + nameWords, op + operands);
        }
        break;
      case SpvOpDecorate:
        // Indexing creates the entry even when the decoration is one that ApplyDecoration drops.
        // An entry is therefore no proof of a location; readers must test hasLocation.
        if (operands >= 2) ApplyDecoration(module.decorations[op[0]], op[1], op + 2, operands - 2);
        break;
      case SpvOpMemberDecorate:
        // The same as OpDecorate with the member's position as an extra operand, so the decoration
        // and its literals sit one place further on.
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
          type.element = op[1];
          type.lengthId = op[2];
        }
        break;
      case SpvOpTypeStruct:
        if (operands >= 1) {
          TypeInfo& type = module.types[op[0]];
          type.kind = TypeKind::kStruct;
          type.members.assign(op + 1, op + operands);
        }
        break;
      case SpvOpTypePointer:
        // op[1], the pointer's storage class, is skipped because the variable carries its own.
        if (operands >= 3) module.pointee[op[0]] = op[2];
        break;
      // op[0] is the type, op[1] the id and op[2] the low-order word of the value. Constants made
      // in other ways are not recorded, and Placer refuses an array whose length is not found
      // here.
      case SpvOpConstant:
      case SpvOpSpecConstant:
        // Array lengths are 32-bit integers; with no specialisation info the default stands.
        if (operands >= 3) module.constants[op[1]] = op[2];
        break;
      case SpvOpVariable:
        // op[0] is the pointer type, op[1] the variable's id and op[2] its storage class; an
        // initialiser, if present, is ignored.
        if (operands >= 3) module.variables[op[1]] = Module::Variable{op[0], op[2]};
        break;
      default:
        break;
    }
    // The length includes the first word, so this lands on the next instruction, also after one
    // that no case handled.
    at += length;
  }
}

Reason Fail(std::string* detail, Reason reason, const std::string& text) {
  if (detail != nullptr) *detail = text;
  return reason;
}

Reason CheckCapabilities(const Module& module, const ShaderFeatures& features,
                         std::string* detail) {
  // A capability passes if it is in the fixed list or if a row for it has its device flag set. The
  // first that does neither ends the check.
  for (const std::uint32_t capability : module.capabilities) {
    bool allowed = false;
    for (const SpvCapability always : kAlwaysAllowed) allowed = allowed || capability == always;
    if (allowed) continue;
    const FeatureCapability* needed = nullptr;
    for (const FeatureCapability& entry : kFeatureCapabilities) {
      if (entry.capability != capability) continue;
      if (features.*entry.feature) allowed = true;
      // Remembered even when the flag is off, so the message can name the feature that is missing.
      // It stays null for a capability the table does not know.
      needed = &entry;
    }
    if (allowed) continue;
    // Without Float64 support this reads "capability Float64 needs the device feature
    // shaderFloat64"; a capability outside the table appears as its number.
    std::string text = "capability " + (needed != nullptr ? std::string(needed->capabilityName)
                                                          : std::to_string(capability));
    text += needed != nullptr ? std::string(" needs the device feature ") + needed->featureName
                              : " is not available on the library's device";
    return Fail(detail, Reason::kShaderFeatureNotEnabled, text);
  }
  // Extensions are matched by their full name, and there is no device flag that could allow one
  // outside the list.
  for (const std::string& extension : module.extensions) {
    bool allowed = false;
    for (const char* name : kAllowedExtensions) allowed = allowed || extension == name;
    if (!allowed) {
      return Fail(detail, Reason::kShaderFeatureNotEnabled,
                  "extension " + extension + " is not enabled on the library's device");
    }
  }
  return Reason::kNone;
}

// The shape of a type as text, names left out: what two stages' variables must share.
void AppendSignature(const Module& module, std::uint32_t typeId, std::string& text, int depth) {
  const auto found = module.types.find(typeId);
  // The depth limit bounds the recursion; a type that is too deep or not recorded becomes a
  // question mark in the text.
  if (found == module.types.end() || depth > 16) {
    text += '?';
    return;
  }
  const TypeInfo& type = found->second;
  switch (type.kind) {
    case TypeKind::kInt:
      text += type.isSigned ? 'i' : 'u';
      text += std::to_string(type.width);
      return;
    case TypeKind::kFloat:
      text += 'f';
      text += std::to_string(type.width);
      return;
    case TypeKind::kVector:
    case TypeKind::kMatrix:
    case TypeKind::kArray: {
      // A vec4 becomes "v4(f32)", a mat3 "m3(v3(f32))" and an array of two vec2 "a2(v2(f32))".
      text += type.kind == TypeKind::kVector ? 'v' : type.kind == TypeKind::kMatrix ? 'm' : 'a';
      // Useful for arrays alone; vectors and matrices have their count in the type itself. An
      // array whose length is not recorded is written with 0.
      const auto length = module.constants.find(type.lengthId);
      const std::uint32_t count = type.kind != TypeKind::kArray      ? type.count
                                  : length != module.constants.end() ? length->second
                                                                     : 0;
      text += std::to_string(count) + "(";
      AppendSignature(module, type.element, text, depth + 1);
      text += ')';
      return;
    }
    case TypeKind::kStruct:
      text += "s(";
      for (std::uint32_t member = 0; member < type.members.size(); ++member) {
        const auto decorated = module.memberDecorations.find(MemberKey{typeId, member});
        // Member locations are part of the shape. A vec3 member at location 1 followed by a float
        // with no location of its own gives "s(@1.0v3(f32),f32,)".
        if (decorated != module.memberDecorations.end() && decorated->second.hasLocation) {
          text += '@' + std::to_string(decorated->second.location) + '.' +
                  std::to_string(decorated->second.component);
        }
        AppendSignature(module, type.members[member], text, depth + 1);
        text += ',';
      }
      text += ')';
      return;
    case TypeKind::kOther:
      break;
  }
  text += '?';
}

// Type ids mean nothing outside their own module, so the two stages are compared through this hash
// of the text. Equal shapes give equal hashes, whatever ids the modules use.
std::uint64_t SignatureHash(const Module& module, std::uint32_t typeId) {
  std::string text;
  AppendSignature(module, typeId, text, 0);
  std::uint64_t hash = 14695981039346656037ULL;  // 64-bit FNV-1a
  for (const char c : text) {
    // The cast keeps a negative char from being sign-extended, which would disturb the upper bits
    // of the hash.
    hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ULL;
  }
  return hash;
}

// Places one variable (or member) of the interface into the slots, recursively.
class Placer {
 public:
  // allowStructs: only the stages between vertex and pixel take structures and blocks.
  Placer(const Module& module, StageInterface& slots, const char* direction, bool allowStructs)
      : module_(module), slots_(slots), direction_(direction), allowStructs_(allowStructs) {}

  // The variable the next Place calls belong to.
  void BeginVariable(std::uint32_t location, std::uint32_t component, std::uint64_t type) {
    // These values are stamped on each slot the variable fills, so that StagesFit can tell one
    // variable from several. An array of two vec4 at location 1 marks locations 1 and 2 with 1,
    // while two separate vec4 variables mark them with 1 and 2.
    variableLocation_ = static_cast<std::uint8_t>(location);
    variableComponent_ = static_cast<std::uint8_t>(component);
    variableType_ = type;
  }

  // Places a value of typeId from (location, component); location advances past it.
  Reason Place(std::uint32_t typeId, std::uint32_t& location, std::uint32_t component,
               const std::string& name, std::string* detail, int depth = 0) {
    // Recurses down to scalars and vectors, the kinds that PlaceVector writes into slots. Because
    // location is a reference, whatever is placed next continues where the last part ended. A
    // failure leaves the slots filled so far in place.
    const auto found = module_.types.find(typeId);
    if (found == module_.types.end() || depth > 16) return Unsupported(name, "a type", detail);
    const TypeInfo& type = found->second;
    switch (type.kind) {
      case TypeKind::kInt:
      case TypeKind::kFloat:
        // A scalar is placed as a vector of one component.
        return PlaceVector(type, 1, location, component, name, detail);
      case TypeKind::kVector: {
        const auto scalar = module_.types.find(type.element);
        if (scalar == module_.types.end()) return Unsupported(name, "a vector", detail);
        return PlaceVector(scalar->second, type.count, location, component, name, detail);
      }
      case TypeKind::kMatrix:
        // Each column advances location by itself, so a mat3 at location 2 fills 2, 3 and 4 and
        // leaves location at 5.
        for (std::uint32_t column = 0; column < type.count; ++column) {
          const Reason reason = Place(type.element, location, component, name, detail, depth + 1);
          if (reason != Reason::kNone) return reason;
        }
        return Reason::kNone;
      case TypeKind::kArray: {
        const auto length = module_.constants.find(type.lengthId);
        if (length == module_.constants.end()) return Unsupported(name, "an array", detail);
        // Every element takes at least one location, so a longer array cannot fit.
        const std::uint32_t elements = length->second;
        // Refused before the loop starts, so a huge declared length costs no work.
        if (elements > kMaxInterfaceLocations) {
          // The sum is formed in 64 bits so that a length near the 32-bit maximum does not wrap
          // round in the message.
          return PastLimit(name, std::uint64_t{location} + elements, detail);
        }
        // The component stays the same for all elements: float[3] at location 4 component 1 fills
        // component 1 of locations 4, 5 and 6.
        for (std::uint32_t i = 0; i < elements; ++i) {
          if (location >= kMaxInterfaceLocations) return PastLimit(name, location, detail);
          const Reason reason = Place(type.element, location, component, name, detail, depth + 1);
          if (reason != Reason::kNone) return reason;
        }
        return Reason::kNone;
      }
      case TypeKind::kStruct:
        // ReadVariables passes false for vertex inputs and fragment outputs, which have to be
        // plain variables.
        if (!allowStructs_) return Unsupported(name, "a structure", detail);
        if (type.members.empty()) return Unsupported(name, "an empty structure", detail);
        for (std::uint32_t member = 0; member < type.members.size(); ++member) {
          const auto decorated = module_.memberDecorations.find(MemberKey{typeId, member});
          std::uint32_t memberComponent = 0;
          if (decorated != module_.memberDecorations.end()) {
            // Blocks with built-in members at their top were already set aside by IsBuiltIn. This
            // catches a built-in in a structure that is itself inside an array or another
            // structure.
            if (decorated->second.builtIn) {
              return Unsupported(name, "a block mixing built-ins and locations", detail);
            }
            // Members carry their own locations only at the top of a block.
            if (decorated->second.hasLocation && depth != 0) {
              return Unsupported(name, "a nested member with its own location", detail);
            }
            // Moves the shared location, so a member without its own follows on: after a vec4
            // member at location 4, such a member goes to 5.
            if (decorated->second.hasLocation) location = decorated->second.location;
            if (location >= kMaxInterfaceLocations) return PastLimit(name, location, detail);
            // A member starts at its own component, or at 0; the component passed in for the
            // structure as a whole is not handed down.
            memberComponent = decorated->second.component;
          }
          // The member's position is added to the name, so the second member of variable 12 is
          // reported as "%12.1".
          const Reason reason = Place(type.members[member], location, memberComponent,
                                      name + "." + std::to_string(member), detail, depth + 1);
          if (reason != Reason::kNone) return reason;
        }
        return Reason::kNone;
      case TypeKind::kOther:
        break;
    }
    return Unsupported(name, "a type", detail);
  }

 private:
  Reason PlaceVector(const TypeInfo& scalar, std::uint32_t size, std::uint32_t& location,
                     std::uint32_t component, const std::string& name, std::string* detail) {
    // Slots describe 32-bit components, so 16-bit and 64-bit scalars are refused here, also when
    // the device supports them in shader code.
    if ((scalar.kind != TypeKind::kInt && scalar.kind != TypeKind::kFloat) || scalar.width != 32) {
      return Unsupported(name, "a type other than 32-bit float or integer", detail);
    }
    // A vec3 at component 1 ends at 1 + 3 = 4 and fits. At component 2 it would end at 5 and spill
    // into the next location.
    if (size < 1 || size > 4 || component + size > 4) {
      return Unsupported(name, "components past the fourth of a location", detail);
    }
    // Must come before the loop, which uses location as an index into the slots.
    if (location >= kMaxInterfaceLocations) return PastLimit(name, location, detail);
    const ComponentType componentType = scalar.kind == TypeKind::kFloat ? ComponentType::kFloat32
                                        : scalar.isSigned               ? ComponentType::kInt32
                                                                        : ComponentType::kUint32;
    for (std::uint32_t c = component; c < component + size; ++c) {
      InterfaceSlot& slot = slots_.slots[location][c];
      // A slot that still has kNone is free. Two vec2 at components 0 and 2 can share a location,
      // but a float at component 1 would meet the first of them here.
      if (slot.type != ComponentType::kNone) {
        return Fail(detail, Reason::kShaderInterfaceUnsupported,
                    std::string(direction_) + " " + name + " overlaps another at location " +
                        std::to_string(location) + " component " + std::to_string(c));
      }
      slot.type = componentType;
      // The size and first component of the whole vector are repeated in each of its slots, so
      // later checks can judge the vector from whichever slot they look at first.
      slot.vectorSize = static_cast<std::uint8_t>(size);
      slot.firstComponent = static_cast<std::uint8_t>(component);
      slot.variableLocation = variableLocation_;
      slot.variableComponent = variableComponent_;
      slot.variableType = variableType_;
    }
    // Advances by one location however few components were used, as Vulkan's assignment rules ask
    // for 32-bit types.
    ++location;
    return Reason::kNone;
  }

  Reason Unsupported(const std::string& name, const char* what, std::string* detail) const {
    return Fail(detail, Reason::kShaderInterfaceUnsupported,
                std::string(direction_) + " " + name + " is " + what +
                    " the library cannot place in the stage interface");
  }
  // Takes 64 bits because the array case passes a sum that may not fit in 32.
  Reason PastLimit(const std::string& name, std::uint64_t location, std::string* detail) const {
    return Fail(detail, Reason::kShaderInterfacePastLimits,
                std::string(direction_) + " " + name + " reaches location " +
                    std::to_string(location) + ", past the library's " +
                    std::to_string(kMaxInterfaceLocations));
  }

  // Held by reference, so the module and the slots must outlive the Placer. ReadVariables makes a
  // new one for each variable, inside the loop.
  const Module& module_;
  StageInterface& slots_;
  const char* direction_;
  bool allowStructs_;
  std::uint8_t variableLocation_ = 0;
  std::uint8_t variableComponent_ = 0;
  std::uint64_t variableType_ = 0;
};

// Components a built-in variable takes (gl_PerVertex counts every member it declares).
std::uint32_t BuiltInComponents(const Module& module, std::uint32_t typeId, int depth = 0) {
  const auto found = module.types.find(typeId);
  // A type that is not recorded, or is nested too deeply, counts as one component.
  if (found == module.types.end() || depth > 8) return 1;
  const TypeInfo& type = found->second;
  switch (type.kind) {
    case TypeKind::kVector:
      return type.count;
    case TypeKind::kMatrix:
      return type.count * BuiltInComponents(module, type.element, depth + 1);
    case TypeKind::kArray: {
      const auto length = module.constants.find(type.lengthId);
      const std::uint32_t elements = length != module.constants.end() ? length->second : 1;
      // A float[2] clip distance array counts 2 * 1 = 2 components.
      return elements * BuiltInComponents(module, type.element, depth + 1);
    }
    case TypeKind::kStruct: {
      // A gl_PerVertex block with a vec4 position, a float point size and clip and cull arrays of
      // one float each counts 4 + 1 + 1 + 1 = 7.
      std::uint32_t total = 0;
      for (const std::uint32_t member : type.members) {
        total += BuiltInComponents(module, member, depth + 1);
      }
      return total;
    }
    default:
      return 1;
  }
}

// The decoration may sit on the variable, as with a lone gl_Position, or on the members of a block
// such as gl_PerVertex. One built-in member is enough to treat the whole variable as built-in.
bool IsBuiltIn(const Module& module, std::uint32_t variable, std::uint32_t typeId) {
  const auto decorated = module.decorations.find(variable);
  if (decorated != module.decorations.end() && decorated->second.builtIn) return true;
  const auto type = module.types.find(typeId);
  // An array of blocks is not looked into and gives false, so it goes on to Placer, which refuses
  // built-in members it finds there.
  if (type == module.types.end() || type->second.kind != TypeKind::kStruct) return false;
  for (std::uint32_t member = 0; member < type->second.members.size(); ++member) {
    const auto found = module.memberDecorations.find(MemberKey{typeId, member});
    if (found != module.memberDecorations.end() && found->second.builtIn) return true;
  }
  return false;
}

// The highest component any slot uses, plus one (location * 4 + component).
std::uint32_t ComponentExtent(const StageInterface& slots) {
  std::uint32_t extent = 0;
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      // Slots are visited in rising order, so the last one in use sets the result. Gaps count as
      // used: a lone float at location 3 component 1 gives 3 * 4 + 1 + 1 = 14.
      if (slots.slots[location][c].type != ComponentType::kNone) extent = location * 4 + c + 1;
    }
  }
  return extent;
}

// Reads every user variable of one storage class into the slots; counts built-in components.
Reason ReadVariables(const Module& module, std::uint32_t storage, const char* direction,
                     bool allowStructs, StageInterface& slots, std::uint32_t& builtInComponents,
                     std::string* detail) {
  // Walks the entry point's list and sorts each variable of the wanted class: built-ins are
  // counted, the others need a location and are placed. The first failure stops the walk.
  for (const std::uint32_t id : module.interfaceIds) {
    const auto variable = module.variables.find(id);
    if (variable == module.variables.end() || variable->second.storage != storage) continue;
    const auto pointee = module.pointee.find(variable->second.pointerType);
    if (pointee == module.pointee.end()) {
      return Fail(detail, Reason::kShaderInterfaceUnsupported, "interface variable type");
    }
    const std::uint32_t typeId = pointee->second;
    if (IsBuiltIn(module, id, typeId)) {
      // Added to the caller's running total, because built-ins take no slots but do count towards
      // the device's component limits.
      builtInComponents += BuiltInComponents(module, typeId);
      continue;
    }
    // Variables are named by id, in the notation of SPIR-V disassembly, because debug names are
    // not parsed.
    const std::string name = "%" + std::to_string(id);
    const auto decorated = module.decorations.find(id);
    std::uint32_t location = 0;
    std::uint32_t component = 0;
    if (decorated != module.decorations.end() && decorated->second.hasLocation) {
      location = decorated->second.location;
      component = decorated->second.component;
      // A non-zero index marks the second colour source of dual-source blending, which the slots
      // have no room to describe.
      if (decorated->second.index != 0) {
        return Fail(detail, Reason::kShaderOutputMismatch,
                    std::string(direction) + " " + name + " uses a blend index");
      }
    } else {
      // Only a block whose members all carry locations may go without one.
      const auto type = module.types.find(typeId);
      // An empty structure also gets through this test, as it has no member to fail it; Placer
      // then refuses it.
      bool membersPlaced = type != module.types.end() && type->second.kind == TypeKind::kStruct;
      if (membersPlaced) {
        for (std::uint32_t member = 0; member < type->second.members.size(); ++member) {
          const auto found = module.memberDecorations.find(MemberKey{typeId, member});
          membersPlaced =
              membersPlaced && found != module.memberDecorations.end() && found->second.hasLocation;
        }
      }
      if (!membersPlaced) {
        return Fail(detail, Reason::kShaderInterfaceUnsupported,
                    std::string(direction) + " " + name + " has no location");
      }
    }
    // Has to precede BeginVariable, which narrows the location to 8 bits.
    if (location >= kMaxInterfaceLocations) {
      return Fail(detail, Reason::kShaderInterfacePastLimits,
                  std::string(direction) + " " + name + " at location " + std::to_string(location) +
                      ", past the library's " + std::to_string(kMaxInterfaceLocations));
    }
    Placer placer(module, slots, direction, allowStructs);
    // Must run before Place, which advances location past the variable; the stamp has to hold the
    // starting point.
    placer.BeginVariable(location, component, SignatureHash(module, typeId));
    const Reason reason = placer.Place(typeId, location, component, name, detail);
    if (reason != Reason::kNone) return reason;
  }
  return Reason::kNone;
}

Reason CheckComponentLimit(const StageInterface& slots, std::uint32_t builtIns, std::uint32_t limit,
                           const char* what, const char* limitName, std::string* detail) {
  // Slots up to the end of location 2 and a built-in vec4 give 12 + 4 = 16, which a limit of 16
  // still allows.
  const std::uint32_t used = ComponentExtent(slots) + builtIns;
  if (used <= limit) return Reason::kNone;
  return Fail(detail, Reason::kShaderInterfacePastLimits,
              std::string(what) + " take " + std::to_string(used) + " components (" +
                  std::to_string(builtIns) + " built-in), past the device's " + limitName + " of " +
                  std::to_string(limit));
}

// The vertex layout's entry at this location, or null when the layout has none.
const VertexInput* LayoutInputAt(std::uint32_t location) {
  for (const VertexInput& input : kVertexInputs) {
    if (input.location == location) return &input;
  }
  return nullptr;
}

// Vertex inputs: at the layout's locations, float (the attribute formats are 32-bit float),
// from the first component. A vector wider than the layout's float count at its location is
// valid: Vulkan fills the components the attribute lacks with (0, 0, 1) (a vec4 position reads
// w = 1), and the validation layer is silent about it.
Reason CheckVertexInputs(const StageInterface& inputs, const ShaderDeviceLimits& device,
                         std::string* detail) {
  // Goes over the filled slots instead of the variables, so a matrix or array input is checked
  // location by location.
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const InterfaceSlot& slot = inputs.slots[location][c];
      if (slot.type == ComponentType::kNone) continue;
      const std::string where = "input at location " + std::to_string(location);
      // Tested before the layout, so a location beyond both is reported as past the device's
      // limit.
      if (location >= device.maxVertexInputAttributes) {
        return Fail(detail, Reason::kShaderInterfacePastLimits,
                    where + ", past the device's maxVertexInputAttributes of " +
                        std::to_string(device.maxVertexInputAttributes));
      }
      if (LayoutInputAt(location) == nullptr) {
        return Fail(detail, Reason::kShaderInputMismatch, where);
      }
      // One test per vector would do, but each slot carries the same first component, so repeating
      // it for the rest changes nothing.
      if (slot.firstComponent != 0) {
        return Fail(detail, Reason::kShaderInputMismatch, where + " uses a component offset");
      }
      if (slot.type != ComponentType::kFloat32) {
        return Fail(detail, Reason::kShaderInputMismatch, where + " is not a float vector");
      }
    }
  }
  return Reason::kNone;
}

// Fragment outputs: the one colour attachment at location 0, float, from the first component.
Reason CheckFragmentOutputs(const StageInterface& outputs, const ShaderDeviceLimits& device,
                            std::string* detail) {
  // A shader that writes no outputs has no filled slot and passes.
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const InterfaceSlot& slot = outputs.slots[location][c];
      if (slot.type == ComponentType::kNone) continue;
      const std::string where = "output at location " + std::to_string(location);
      if (location >= device.maxFragmentOutputAttachments) {
        return Fail(detail, Reason::kShaderInterfacePastLimits,
                    where + ", past the device's maxFragmentOutputAttachments of " +
                        std::to_string(device.maxFragmentOutputAttachments));
      }
      if (location != kFragmentOutputLocation || slot.firstComponent != 0) {
        return Fail(detail, Reason::kShaderOutputMismatch, where);
      }
      if (slot.type != ComponentType::kFloat32) {
        return Fail(detail, Reason::kShaderOutputMismatch, where + " is not a float vector");
      }
    }
  }
  return Reason::kNone;
}

// StagesFit prints the vector size straight after this word, so a vec3 of floats reads "float3"
// and a single int "int1".
const char* TypeName(ComponentType type) {
  switch (type) {
    case ComponentType::kFloat32:
      return "float";
    case ComponentType::kInt32:
      return "int";
    case ComponentType::kUint32:
      return "uint";
    case ComponentType::kNone:
      break;
  }
  return "nothing";
}

}  // namespace

std::uint32_t StageInterface::LocationMask() const {
  // Bit n stands for location n, so inputs at locations 0 and 2 give 1 + 4 = 5. The shift requires
  // kMaxInterfaceLocations to be no more than 32.
  std::uint32_t mask = 0;
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (const InterfaceSlot& slot : slots[location]) {
      if (slot.type != ComponentType::kNone) mask |= 1u << location;
    }
  }
  return mask;
}

Reason ReadStageInterface(const std::uint32_t* words, std::size_t wordCount, ShaderStage stage,
                          const ShaderDeviceLimits& device, ShaderInterfaceSummary& summary,
                          std::string* detail) {
  // The slots must start out empty, because PlaceVector takes whatever it finds in them for an
  // overlap.
  summary = ShaderInterfaceSummary{};
  Module module;
  ParseModule(words, wordCount, module);
  // Capabilities come first, so a shader that needs a disabled feature is reported for that and
  // not for a type the feature brings with it.
  Reason reason = CheckCapabilities(module, device.features, detail);
  if (reason != Reason::kNone) return reason;

  std::uint32_t builtInInputs = 0;
  std::uint32_t builtInOutputs = 0;
  const bool vertex = stage == ShaderStage::kVertex;
  // Structures are allowed on the side that faces the other stage: here for a fragment shader's
  // inputs, and below for a vertex shader's outputs.
  reason = ReadVariables(module, SpvStorageClassInput, "input", !vertex, summary.inputs,
                         builtInInputs, detail);
  if (reason != Reason::kNone) return reason;
  reason = ReadVariables(module, SpvStorageClassOutput, "output", vertex, summary.outputs,
                         builtInOutputs, detail);
  if (reason != Reason::kNone) return reason;

  if (vertex) {
    reason = CheckVertexInputs(summary.inputs, device, detail);
    if (reason != Reason::kNone) return reason;
    // The component limits apply between the stages, so a vertex shader is measured by its outputs
    // and a fragment shader by its inputs. The count of built-in vertex inputs is not compared
    // with a limit.
    return CheckComponentLimit(summary.outputs, builtInOutputs, device.maxVertexOutputComponents,
                               "outputs", "maxVertexOutputComponents", detail);
  }
  reason = CheckComponentLimit(summary.inputs, builtInInputs, device.maxFragmentInputComponents,
                               "inputs", "maxFragmentInputComponents", detail);
  if (reason != Reason::kNone) return reason;
  return CheckFragmentOutputs(summary.outputs, device, detail);
}

// Asks for an exact match, component by component, which is stricter than Vulkan: an output the
// fragment shader does not read is refused as well. The first difference goes into detail, cut to
// detailSize; on success detail is left untouched.
bool StagesFit(const ShaderInterfaceSummary& vertex, const ShaderInterfaceSummary& fragment,
               char* detail, std::size_t detailSize) {
  for (std::uint32_t location = 0; location < kMaxInterfaceLocations; ++location) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const InterfaceSlot& read = fragment.inputs.slots[location][c];
      const InterfaceSlot& written = vertex.outputs.slots[location][c];
      if (read.type == ComponentType::kNone && written.type == ComponentType::kNone) continue;
      if (read.type == ComponentType::kNone) {
        std::snprintf(detail, detailSize,
                      "the vertex shader writes location %u component %u, which the pixel shader "
                      "does not read",
                      location, c);
        return false;
      }
      if (written.type == ComponentType::kNone) {
        std::snprintf(detail, detailSize,
                      "the pixel shader reads location %u component %u, which the vertex shader "
                      "does not write",
                      location, c);
        return false;
      }
      // Comparing whole vectors catches a vec3 written for a vec4 at component 0, where the sizes
      // 3 and 4 already differ, before component 3 is reached.
      if (written.type != read.type || written.vectorSize != read.vectorSize ||
          written.firstComponent != read.firstComponent) {
        std::snprintf(detail, detailSize,
                      "location %u component %u: the vertex shader writes a %s%u from component "
                      "%u, the pixel shader reads a %s%u from component %u",
                      location, c, TypeName(written.type), written.vectorSize,
                      written.firstComponent, TypeName(read.type), read.vectorSize,
                      read.firstComponent);
        return false;
      }
      // The slots can agree while the declarations do not: a two-element vec4 array at location 1
      // and two vec4 variables look alike per slot, but their stamped type hashes differ.
      if (written.variableLocation != read.variableLocation ||
          written.variableComponent != read.variableComponent ||
          written.variableType != read.variableType) {
        std::snprintf(detail, detailSize,
                      "location %u component %u: the vertex output and the pixel input are "
                      "declared as different variables (one from location %u component %u, the "
                      "other from location %u component %u, or of other types)",
                      location, c, written.variableLocation, written.variableComponent,
                      read.variableLocation, read.variableComponent);
        return false;
      }
    }
  }
  return true;
}

}  // namespace game::detail
