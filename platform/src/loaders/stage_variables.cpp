// Placing a stage's variables: Vulkan's location assignment for 32-bit types. A scalar or vector
// takes one location from its Component on, a matrix one location per column, an array one per
// element (times the element's), a structure its members in order unless a member carries its
// own Location. Each slot also records the whole variable it belongs to, so that the pair check
// can tell a block from loose variables covering the same components.
#include <string>

#include "stage_interface_steps.h"

namespace game::detail {
namespace {

// The shape of a type as text, names left out: what two stages' variables must share.
void AppendSignature(const SpirvModule& module, std::uint32_t typeId, std::string& text,
                     int depth) {
  // Builds a compact text recursively: a structure of a vec4 and a vec2 decorated with Location 3
  // comes out as "s(v4(f32),@3.0v2(f32),)". Only shapes and member locations go in, not ids or
  // names, since ids differ from module to module.
  const TypeInfo* type = module.Type(typeId);
  // This function has no way to fail, so an unknown type, or one nested past the limit, leaves a
  // mark in the text. Refusing a type is up to Placer::Place, which runs after the hash is taken.
  if (type == nullptr || depth > 16) {
    text += '?';
    return;
  }
  switch (type->kind) {
    case TypeKind::kInt:
      text += type->isSigned ? 'i' : 'u';
      text += std::to_string(type->width);
      return;
    case TypeKind::kFloat:
      text += 'f';
      text += std::to_string(type->width);
      return;
    case TypeKind::kVector:
    case TypeKind::kMatrix:
    case TypeKind::kArray: {
      text += type->kind == TypeKind::kVector ? 'v' : type->kind == TypeKind::kMatrix ? 'm' : 'a';
      std::uint32_t count = type->count;
      // An array's length is the id of a constant, so it is resolved to its value here; the bare
      // id would make equal arrays of two modules look different. A length that cannot be resolved
      // counts as 0.
      if (type->kind == TypeKind::kArray && !module.ConstantValue(type->lengthId, count)) {
        count = 0;
      }
      text += std::to_string(count) + "(";
      AppendSignature(module, type->element, text, depth + 1);
      text += ')';
      return;
    }
    case TypeKind::kStruct:
      text += "s(";
      for (std::uint32_t member = 0; member < type->members.size(); ++member) {
        // A member's location is part of the shape, so two blocks with the same member types at
        // different explicit locations hash differently.
        const Decorations* decorated = module.MemberDecorationsOf(typeId, member);
        if (decorated != nullptr && decorated->hasLocation) {
          text += '@' + std::to_string(decorated->location) + '.' +
                  std::to_string(decorated->component);
        }
        AppendSignature(module, type->members[member], text, depth + 1);
        text += ',';
      }
      text += ')';
      return;
    default:
      break;
  }
  text += '?';
}

std::uint64_t SignatureHash(const SpirvModule& module, std::uint32_t typeId) {
  std::string text;
  AppendSignature(module, typeId, text, 0);
  std::uint64_t hash = 14695981039346656037ULL;  // 64-bit FNV-1a
  for (const char c : text) {
    // The cast keeps a signed char from being sign-extended into the upper bits, and the product
    // is meant to wrap at 64 bits.
    hash = (hash ^ static_cast<std::uint8_t>(c)) * 1099511628211ULL;
  }
  return hash;
}

// Places one variable (or member) of the interface into the slots, recursively.
class Placer {
 public:
  // Keeps references and the direction pointer without copying, so all of them must outlive the
  // placer. The slots are shared by all variables of one direction, which is how an overlap
  // between two of them shows up.
  Placer(const SpirvModule& module, StageInterface& slots, const char* direction, bool allowStructs)
      : module_(module), slots_(slots), direction_(direction), allowStructs_(allowStructs) {}

  // The variable the next Place calls belong to.
  void BeginVariable(std::uint32_t location, std::uint32_t component, std::uint64_t type) {
    // The narrowing comes after PlaceStageVariables has held location against
    // kMaxInterfaceLocations.
    variableLocation_ = static_cast<std::uint8_t>(location);
    variableComponent_ = static_cast<std::uint8_t>(component);
    variableType_ = type;
  }

  // Places a value of typeId from (location, component); location advances past it.
  Status Place(std::uint32_t typeId, std::uint32_t& location, std::uint32_t component,
               const std::string& name, int depth = 0) {
    const TypeInfo* found = module_.Type(typeId);
    if (found == nullptr || depth > 16) return Unsupported(name, "a type");
    const TypeInfo& type = *found;
    switch (type.kind) {
      case TypeKind::kInt:
      case TypeKind::kFloat:
        // A scalar goes in as a vector of size 1, so its slot records vectorSize 1.
        return PlaceVector(type, 1, location, component, name);
      case TypeKind::kVector: {
        const TypeInfo* scalar = module_.Type(type.element);
        if (scalar == nullptr) return Unsupported(name, "a vector");
        return PlaceVector(*scalar, type.count, location, component, name);
      }
      case TypeKind::kMatrix:
        // Each column goes through PlaceVector, which moves location on by one, while component
        // stays the same: a mat3 at location 2 fills locations 2, 3 and 4 and leaves location at
        // 5.
        for (std::uint32_t column = 0; column < type.count; ++column) {
          GAME_RETURN_IF_FAILED(Place(type.element, location, component, name, depth + 1));
        }
        return Success();
      case TypeKind::kArray: {
        std::uint32_t elements = 0;
        if (!module_.ConstantValue(type.lengthId, elements)) return Unsupported(name, "an array");
        // Every element takes at least one location, so a longer array cannot fit.
        if (elements > kMaxInterfaceLocations) {
          // The sum is taken in 64 bits because elements comes from the module and could wrap a
          // 32-bit one.
          return PastLimit(name, std::uint64_t{location} + elements);
        }
        for (std::uint32_t i = 0; i < elements; ++i) {
          // The bound on elements alone is not enough: the array may start above location 0, and
          // an element may itself take several locations.
          if (location >= kMaxInterfaceLocations) return PastLimit(name, location);
          GAME_RETURN_IF_FAILED(Place(type.element, location, component, name, depth + 1));
        }
        return Success();
      }
      case TypeKind::kStruct:
        // The variable's component is not handed on: members start at component 0 or at their own
        // Component.
        return PlaceMembers(typeId, type, location, name, depth);
      default:
        break;
    }
    return Unsupported(name, "a type");
  }

 private:
  Status PlaceMembers(std::uint32_t typeId, const TypeInfo& type, std::uint32_t& location,
                      const std::string& name, int depth) {
    if (!allowStructs_) return Unsupported(name, "a structure");
    // MembersPlaced is true for a structure without members, so a block of that kind with no
    // location gets as far as this check.
    if (type.members.empty()) return Unsupported(name, "an empty structure");
    for (std::uint32_t member = 0; member < type.members.size(); ++member) {
      const Decorations* decorated = module_.MemberDecorationsOf(typeId, member);
      std::uint32_t memberComponent = 0;
      if (decorated != nullptr) {
        // PlaceStageVariables has already set aside a variable whose own structure holds a
        // built-in member. This meets one further in, such as in the structure an array is made
        // of.
        if (decorated->builtIn) return Unsupported(name, "a block mixing built-ins and locations");
        // Members carry their own locations only at the top of a block.
        if (decorated->hasLocation && depth != 0) {
          return Unsupported(name, "a nested member with its own location");
        }
        // A member's Location is absolute, not an offset, and the members after it continue from
        // there: with the block at location 1 and three vec4 members of which the second carries
        // Location 5, they land at 1, 5 and 6.
        if (decorated->hasLocation) location = decorated->location;
        if (location >= kMaxInterfaceLocations) return PastLimit(name, location);
        memberComponent = decorated->component;
      }
      // The suffix is the member's index, so a message can point at "%12.0" for the first member
      // of variable 12.
      GAME_RETURN_IF_FAILED(Place(type.members[member], location, memberComponent,
                                  name + "." + std::to_string(member), depth + 1));
    }
    return Success();
  }

  Status PlaceVector(const TypeInfo& scalar, std::uint32_t size, std::uint32_t& location,
                     std::uint32_t component, const std::string& name) {
    if ((scalar.kind != TypeKind::kInt && scalar.kind != TypeKind::kFloat) || scalar.width != 32) {
      return Unsupported(name, "a type other than 32-bit float or integer");
    }
    // A vec2 from component 2 ends exactly at 4 and fits; a vec3 from there would need 5.
    if (size < 1 || size > 4 || component + size > 4) {
      return Unsupported(name, "components past the fourth of a location");
    }
    if (location >= kMaxInterfaceLocations) return PastLimit(name, location);
    const ComponentType componentType = scalar.kind == TypeKind::kFloat ? ComponentType::kFloat32
                                        : scalar.isSigned               ? ComponentType::kInt32
                                                                        : ComponentType::kUint32;
    for (std::uint32_t c = component; c < component + size; ++c) {
      InterfaceSlot& slot = slots_.slots[location][c];
      // kNone marks a free component, so the caller has to hand in slots that start that way. Two
      // variables may share a location when their components differ, such as a vec2 at component 0
      // and another at component 2.
      if (slot.type != ComponentType::kNone) {
        return Failure(Reason::kShaderInterfaceUnsupported,
                       std::string(direction_) + " " + name + " overlaps another at location " +
                           std::to_string(location) + " component " + std::to_string(c));
      }
      slot.type = componentType;
      // Each covered slot stores the size and start of the whole vector. StagesFit can therefore
      // tell a vec4 output from a vec2 input at component 0, where the component types alone would
      // agree.
      slot.vectorSize = static_cast<std::uint8_t>(size);
      slot.firstComponent = static_cast<std::uint8_t>(component);
      slot.variableLocation = variableLocation_;
      slot.variableComponent = variableComponent_;
      slot.variableType = variableType_;
    }
    // Moves on by a whole location even when components are left over, so two consecutive float
    // members do not share one.
    ++location;
    return Success();
  }

  Status Unsupported(const std::string& name, const char* what) const {
    // The text in what completes the sentence, so it has to bring its own article, as in "a
    // vector".
    return Failure(Reason::kShaderInterfaceUnsupported,
                   std::string(direction_) + " " + name + " is " + what +
                       " the library cannot place in the stage interface");
  }
  Status PastLimit(const std::string& name, std::uint64_t location) const {
    return Failure(Reason::kShaderInterfacePastLimits,
                   std::string(direction_) + " " + name + " reaches location " +
                       std::to_string(location) + ", past the library's " +
                       std::to_string(kMaxInterfaceLocations));
  }

  const SpirvModule& module_;
  StageInterface& slots_;
  const char* direction_;
  bool allowStructs_;
  // Set by BeginVariable and copied into each slot that Place fills, so BeginVariable has to come
  // first; otherwise the slots name location 0 and type 0.
  std::uint8_t variableLocation_ = 0;
  std::uint8_t variableComponent_ = 0;
  std::uint64_t variableType_ = 0;
};

// Components a built-in variable takes (gl_PerVertex counts every member it declares).
std::uint32_t BuiltInComponents(const SpirvModule& module, std::uint32_t typeId, int depth = 0) {
  const TypeInfo* type = module.Type(typeId);
  // An unknown or too deeply nested type still counts as one component, since this is a count and
  // cannot report a failure.
  if (type == nullptr || depth > 8) return 1;
  switch (type->kind) {
    case TypeKind::kVector:
      return type->count;
    case TypeKind::kMatrix:
      return type->count * BuiltInComponents(module, type->element, depth + 1);
    case TypeKind::kArray: {
      std::uint32_t elements = 1;
      if (!module.ConstantValue(type->lengthId, elements)) elements = 1;
      return elements * BuiltInComponents(module, type->element, depth + 1);
    }
    case TypeKind::kStruct: {
      std::uint32_t total = 0;
      for (const std::uint32_t member : type->members) {
        // A block of a vec4, a float and two one-element float arrays adds up to 4 + 1 + 1 + 1 =
        // 7.
        total += BuiltInComponents(module, member, depth + 1);
      }
      return total;
    }
    default:
      return 1;
  }
}

bool IsBuiltIn(const SpirvModule& module, std::uint32_t variable, std::uint32_t typeId) {
  const Decorations* decorated = module.DecorationsOf(variable);
  // The decoration can sit on the variable itself or, for a block, on its members; one such member
  // is enough to treat the whole block as built-in.
  if (decorated != nullptr && decorated->builtIn) return true;
  const TypeInfo* type = module.Type(typeId);
  if (type == nullptr || type->kind != TypeKind::kStruct) return false;
  for (std::uint32_t member = 0; member < type->members.size(); ++member) {
    const Decorations* found = module.MemberDecorationsOf(typeId, member);
    if (found != nullptr && found->builtIn) return true;
  }
  return false;
}

// Only a block whose members all carry locations may go without one.
bool MembersPlaced(const SpirvModule& module, std::uint32_t typeId) {
  const TypeInfo* type = module.Type(typeId);
  if (type == nullptr || type->kind != TypeKind::kStruct) return false;
  for (std::uint32_t member = 0; member < type->members.size(); ++member) {
    const Decorations* found = module.MemberDecorationsOf(typeId, member);
    if (found == nullptr || !found->hasLocation) return false;
  }
  return true;
}

}  // namespace

// Adds to slots and builtInComponents without clearing either, and stops at the first failure,
// leaving in place what earlier variables have filled.
Status PlaceStageVariables(const SpirvModule& module, std::uint32_t storage, const char* direction,
                           bool allowStructs, StageInterface& slots,
                           std::uint32_t& builtInComponents) {
  for (const std::uint32_t id : module.interfaceIds) {
    const SpirvModule::Variable* variable = module.VariableOf(id);
    // The interface list can hold variables of other storage classes, so those are skipped, not
    // refused.
    if (variable == nullptr || variable->storage != storage) continue;
    const auto pointee = module.pointee.find(variable->pointerType);
    if (pointee == module.pointee.end()) {
      return Failure(Reason::kShaderInterfaceUnsupported, "interface variable type");
    }
    const std::uint32_t typeId = pointee->second;
    // Has to come before the location checks, because built-ins carry no Location and would be
    // refused there.
    if (IsBuiltIn(module, id, typeId)) {
      builtInComponents += BuiltInComponents(module, typeId);
      continue;
    }
    const std::string name = "%" + std::to_string(id);
    const Decorations* decorated = module.DecorationsOf(id);
    // A block placed only through its members keeps 0 and 0 here, so its slots record location 0
    // as the variable's start in either stage, wherever its members lie.
    std::uint32_t location = 0;
    std::uint32_t component = 0;
    if (decorated != nullptr && decorated->hasLocation) {
      location = decorated->location;
      component = decorated->component;
      if (decorated->index != 0) {
        return Failure(Reason::kShaderOutputMismatch,
                       std::string(direction) + " " + name + " uses a blend index");
      }
    } else if (!MembersPlaced(module, typeId)) {
      return Failure(Reason::kShaderInterfaceUnsupported,
                     std::string(direction) + " " + name + " has no location");
    }
    if (location >= kMaxInterfaceLocations) {
      return Failure(Reason::kShaderInterfacePastLimits,
                     std::string(direction) + " " + name + " at location " +
                         std::to_string(location) + ", past the library's " +
                         std::to_string(kMaxInterfaceLocations));
    }
    Placer placer(module, slots, direction, allowStructs);
    // Records the variable's start before Place, which takes location by reference and moves it
    // on.
    placer.BeginVariable(location, component, SignatureHash(module, typeId));
    GAME_RETURN_IF_FAILED(placer.Place(typeId, location, component, name));
  }
  return Success();
}

}  // namespace game::detail
