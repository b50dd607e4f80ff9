/*
 * Compares the resources a shader module declares with the fixed descriptor layout of
 * shader_interface.h. CheckShaderResources classifies variables by storage class and type, sends
 * uniform blocks and combined samplers to their own checks, and refuses the remaining resource
 * kinds by name. Block sizes come from the offsets and strides declared in the module, measured by
 * two functions that call each other for nested structs. The module is only read, and the first
 * mismatch ends the check.
 */
#include "shader_resources.h"

#include <spirv/unified1/spirv.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "shader_interface.h"

namespace game::detail {
namespace {

// A kind added here needs either an entry in kRefused or a pass of its own in
// CheckShaderResources; otherwise its variables are accepted without a check, as those of kNone
// are.
enum class ResourceKind : std::uint8_t {
  kNone,  // not a descriptor or push constant: inputs, outputs, private and shared variables
  kUniformBlock,
  kSampledImage,
  kStorageBuffer,
  kSubpassInput,
  kStorageImage,
  kAtomicCounter,
  kPushConstant,
  kSeparateImage,
  kSeparateSampler,
  kAccelerationStructure,
  kShaderRecordBuffer,
  kOther,  // a resource of a kind none of the above names
};

// The name becomes the failure's detail as it stands, without set or binding.
struct RefusedKind {
  ResourceKind kind;
  const char* name;
};
// In the order they are reported when a module has several.
constexpr RefusedKind kRefused[] = {
    {ResourceKind::kStorageBuffer, "storage buffer"},
    {ResourceKind::kSubpassInput, "subpass input"},
    {ResourceKind::kStorageImage, "storage image"},
    {ResourceKind::kAtomicCounter, "atomic counter"},
    {ResourceKind::kPushConstant, "push constant block"},
    {ResourceKind::kSeparateImage, "separate image"},
    {ResourceKind::kSeparateSampler, "separate sampler"},
    {ResourceKind::kAccelerationStructure, "acceleration structure"},
    {ResourceKind::kShaderRecordBuffer, "shader record buffer"},
    {ResourceKind::kOther, "resource of a kind the library has no place for"},
};

// Bounds two walks: at most 16 array dimensions are peeled off, and a struct nested at depth 17 or
// more counts as unreadable.
constexpr int kMaxTypeDepth = 16;

// The type under any array dimensions; arrayed says whether there were any.
std::uint32_t ElementOfArrays(const SpirvModule& module, std::uint32_t typeId, bool& arrayed) {
  // An array of 4 arrays of 2 samplers yields the sampler type's id with arrayed true. If the
  // depth limit stops the walk, the id returned may still name an array.
  arrayed = false;
  for (int depth = 0; depth < kMaxTypeDepth; ++depth) {
    const TypeInfo* type = module.Type(typeId);
    if (type == nullptr ||
        (type->kind != TypeKind::kArray && type->kind != TypeKind::kRuntimeArray)) {
      break;
    }
    arrayed = true;
    typeId = type->element;
  }
  return typeId;
}

std::uint32_t PointeeOf(const SpirvModule& module, std::uint32_t pointerType) {
  const auto found = module.pointee.find(pointerType);
  // SPIR-V ids are never 0, so 0 can stand for no type.
  return found != module.pointee.end() ? found->second : 0;
}

// Before SPIR-V 1.4 the interface list holds inputs and outputs but not resources, so filtering by
// it would hide them; all variables count there. From 1.4 on, a variable absent from the list is
// skipped, even one of a refused kind.
bool Listed(const SpirvModule& module, std::uint32_t id) {
  // From SPIR-V 1.4 on the entry point lists every global it uses, resources included.
  if (module.version < 0x00010400u) return true;
  return std::find(module.interfaceIds.begin(), module.interfaceIds.end(), id) !=
         module.interfaceIds.end();
}

// The storage class settles most cases; the type matters where one class covers several kinds.
// Arrays are looked through, so an array of samplers is still a sampled image and is refused later
// by CheckSampledImage, with its binding in the message.
ResourceKind KindOf(const SpirvModule& module, const SpirvModule::Variable& variable) {
  bool arrayed = false;
  const std::uint32_t baseId =
      ElementOfArrays(module, PointeeOf(module, variable.pointerType), arrayed);
  const TypeInfo* base = module.Type(baseId);
  const Decorations* baseDecorations = module.DecorationsOf(baseId);
  switch (variable.storage) {
    case SpvStorageClassUniform:
      if (baseDecorations != nullptr && baseDecorations->block) return ResourceKind::kUniformBlock;
      // The older way to declare a storage buffer: Uniform storage with a BufferBlock struct.
      if (baseDecorations != nullptr && baseDecorations->bufferBlock) {
        return ResourceKind::kStorageBuffer;
      }
      return ResourceKind::kOther;
    case SpvStorageClassStorageBuffer:
      return ResourceKind::kStorageBuffer;
    case SpvStorageClassPushConstant:
      return ResourceKind::kPushConstant;
    case SpvStorageClassAtomicCounter:
      return ResourceKind::kAtomicCounter;
    case SpvStorageClassShaderRecordBufferKHR:
      return ResourceKind::kShaderRecordBuffer;
    case SpvStorageClassUniformConstant:
      if (base == nullptr) return ResourceKind::kOther;
      switch (base->kind) {
        case TypeKind::kSampledImage:
          return ResourceKind::kSampledImage;
        case TypeKind::kImage:
          // Tested before sampled, because subpass inputs are also declared with Sampled 2 and
          // would otherwise be reported as storage images.
          if (base->dim == SpvDimSubpassData) return ResourceKind::kSubpassInput;
          return base->sampled == 2 ? ResourceKind::kStorageImage : ResourceKind::kSeparateImage;
        case TypeKind::kSampler:
          return ResourceKind::kSeparateSampler;
        case TypeKind::kAccelerationStructure:
          return ResourceKind::kAccelerationStructure;
        default:
          return ResourceKind::kOther;
      }
    default:
      return ResourceKind::kNone;
  }
}

struct Binding {
  unsigned set;
  unsigned binding;
};

Binding BindingOf(const SpirvModule& module, std::uint32_t variable) {
  const Decorations* decorated = module.DecorationsOf(variable);
  if (decorated == nullptr) return {0, 0};
  return {decorated->set, decorated->binding};
}

std::string BindingText(const std::string& what, Binding binding) {
  return what + " at set " + std::to_string(binding.set) + " binding " +
         std::to_string(binding.binding);
}

// Declared ahead because the two size functions call each other; depth grows by one per nested
// struct and ends the recursion.
bool DeclaredStructSize(const SpirvModule& module, std::uint32_t structId, std::size_t& size,
                        int depth);

// The bytes a block member takes by its declared layout: an array its stride times its length,
// a matrix its stride times its columns (rows when row-major), a vector its components.
bool DeclaredMemberSize(const SpirvModule& module, std::uint32_t structId, std::uint32_t member,
                        std::size_t& size, int depth) {
  const TypeInfo* parent = module.Type(structId);
  if (parent == nullptr || member >= parent->members.size()) return false;
  const std::uint32_t typeId = parent->members[member];
  const TypeInfo* type = module.Type(typeId);
  if (type == nullptr) return false;
  // SPIR-V puts a matrix's stride and its row or column order on the struct member, not on the
  // matrix type, which is why this function takes the struct and a member index. An array's stride
  // sits on the array type instead.
  const Decorations* memberDecorations = module.MemberDecorationsOf(structId, member);
  switch (type->kind) {
    case TypeKind::kArray:
    case TypeKind::kRuntimeArray: {
      const Decorations* decorated = module.DecorationsOf(typeId);
      if (decorated == nullptr || !decorated->hasArrayStride) return false;
      // Stays 0 for a runtime array, which has no declared length, so such a member adds nothing
      // beyond its offset.
      std::uint32_t length = 0;
      if (type->kind == TypeKind::kArray && !module.ConstantValue(type->lengthId, length)) {
        return false;
      }
      // Widened before multiplying, so the product is not cut to 32 bits where size_t is wider.
      // Eight light records at a stride of 128 take 1024 bytes.
      size = std::size_t{decorated->arrayStride} * length;
      return true;
    }
    case TypeKind::kStruct:
      return DeclaredStructSize(module, typeId, size, depth + 1);
    case TypeKind::kInt:
    case TypeKind::kFloat:
      // Widths are in bits: a 32-bit float takes 4 bytes.
      size = type->width / 8;
      return true;
    case TypeKind::kVector: {
      const TypeInfo* scalar = module.Type(type->element);
      if (scalar == nullptr) return false;
      // No padding is added: three 32-bit floats take 12 bytes, not 16.
      size = std::size_t{scalar->width / 8} * type->count;
      return true;
    }
    case TypeKind::kMatrix: {
      const TypeInfo* column = module.Type(type->element);
      if (column == nullptr || memberDecorations == nullptr ||
          !memberDecorations->hasMatrixStride) {
        return false;
      }
      const std::size_t stride = memberDecorations->matrixStride;
      // type->count is the number of columns and column->count the number of rows. Four columns of
      // three rows at stride 16 take 64 bytes when column-major and 48 when row-major.
      if (memberDecorations->rowMajor) {
        size = stride * column->count;
      } else if (memberDecorations->colMajor) {
        size = stride * type->count;
      } else {
        return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// A block's size: the member at the highest offset, where it starts plus what it takes (offsets
// may be declared out of order).
bool DeclaredStructSize(const SpirvModule& module, std::uint32_t structId, std::size_t& size,
                        int depth) {
  const TypeInfo* type = module.Type(structId);
  // An empty struct is refused because the search below needs a member 0 to start from.
  if (type == nullptr || type->kind != TypeKind::kStruct || type->members.empty() ||
      depth > kMaxTypeDepth) {
    return false;
  }
  std::uint32_t last = 0;
  std::size_t highestOffset = 0;
  for (std::uint32_t member = 0; member < type->members.size(); ++member) {
    const Decorations* decorated = module.MemberDecorationsOf(structId, member);
    if (decorated == nullptr || !decorated->hasOffset) return false;
    // Member 0 is the starting choice, so a block whose one member sits at offset 0 is measured
    // correctly although this test never holds for it.
    if (decorated->offset > highestOffset) {
      highestOffset = decorated->offset;
      last = member;
    }
  }
  std::size_t lastSize = 0;
  if (!DeclaredMemberSize(module, structId, last, lastSize, depth)) return false;
  // In a block laid out like FrameBlock the lights start at 160 and take 1024, giving 1184, the
  // size of the C++ struct. Trailing padding is not counted: a last vec3 at offset 32 gives 44.
  size = highestOffset + lastSize;
  return true;
}

Status CheckUniformBlock(const SpirvModule& module, const SpirvModule::Variable& variable) {
  const Binding binding = BindingOf(module, variable.id);
  std::size_t limit = 0;
  // Two places accept a uniform block, and the C++ struct uploaded there sets the limit; any other
  // set and binding is a mismatch.
  if (binding.set == kFrameSet && binding.binding == kFrameBlockBinding) {
    limit = sizeof(FrameBlock);
  } else if (binding.set == kDrawSet && binding.binding == kDrawBlockBinding) {
    limit = sizeof(DrawBlock);
  } else {
    return Failure(Reason::kShaderBindingMismatch, BindingText("uniform block", binding));
  }
  bool arrayed = false;
  const std::uint32_t block =
      ElementOfArrays(module, PointeeOf(module, variable.pointerType), arrayed);
  // Must be tested before measuring: block is already the element type, so an array of blocks
  // would be measured as a single one.
  if (arrayed) {
    return Failure(Reason::kShaderBindingMismatch, BindingText("uniform block array", binding));
  }
  std::size_t size = 0;
  if (!DeclaredStructSize(module, block, size, 0)) {
    return Failure(Reason::kShaderReflectionFailed,
                   BindingText("uniform block", binding) + " without a readable layout");
  }
  // A smaller block passes, so a shader may declare just the leading members: view and projection
  // alone take 128 of FrameBlock's 1184 bytes.
  if (size > limit) {
    return Failure(Reason::kShaderBindingMismatch,
                   BindingText("uniform block", binding) + " of " + std::to_string(size) +
                       " bytes, more than the library's " + std::to_string(limit));
  }
  return Success();
}

Status CheckSampledImage(const SpirvModule& module, const SpirvModule::Variable& variable) {
  const Binding binding = BindingOf(module, variable.id);
  // The upper bound is exclusive: 1 + 5 = 6 is the first binding refused, and 0 belongs to the
  // draw block.
  if (binding.set != kDrawSet || binding.binding < kFirstTextureBinding ||
      binding.binding >= kFirstTextureBinding + kTextureBindingCount) {
    return Failure(Reason::kShaderBindingMismatch, BindingText("sampler", binding));
  }
  bool arrayed = false;
  const TypeInfo* sampledImage =
      module.Type(ElementOfArrays(module, PointeeOf(module, variable.pointerType), arrayed));
  // Goes from the combined sampler to its image and then to the image's component type. A type
  // that cannot be found leaves null for the next step, so the test below fails instead of reading
  // through it.
  const TypeInfo* image = sampledImage != nullptr ? module.Type(sampledImage->element) : nullptr;
  const TypeInfo* sampled = image != nullptr ? module.Type(image->element) : nullptr;
  // The textures are 2D float images sampled without depth comparison.
  const bool fits = !arrayed && image != nullptr && image->kind == TypeKind::kImage &&
                    image->dim == SpvDim2D && !image->arrayed && !image->multisampled &&
                    image->depth != 1 && sampled != nullptr && sampled->kind == TypeKind::kFloat &&
                    sampled->width == 32;
  // An image depth of 2, which in SPIR-V gives no indication either way, is accepted along with 0;
  // 1 marks a depth image and is refused.
  if (!fits) {
    return Failure(Reason::kShaderBindingMismatch,
                   BindingText("sampler", binding) + " is not a float sampler2D");
  }
  return Success();
}

}  // namespace

// The order of the passes decides which fault is reported: a module with a push constant block and
// a sampler at a wrong binding fails on the sampler. A module without resources succeeds.
Status CheckShaderResources(const SpirvModule& module) {
  // Uniform blocks first, then samplers, then the kinds with no place at all.
  for (const SpirvModule::Variable& variable : module.variables) {
    if (Listed(module, variable.id) && KindOf(module, variable) == ResourceKind::kUniformBlock) {
      GAME_RETURN_IF_FAILED(CheckUniformBlock(module, variable));
    }
  }
  for (const SpirvModule::Variable& variable : module.variables) {
    if (Listed(module, variable.id) && KindOf(module, variable) == ResourceKind::kSampledImage) {
      GAME_RETURN_IF_FAILED(CheckSampledImage(module, variable));
    }
  }
  // Kinds form the outer loop so that kRefused sets the priority, not the order of declaration: a
  // storage image declared before a storage buffer is still reported second, so the buffer is
  // named.
  for (const RefusedKind& refused : kRefused) {
    for (const SpirvModule::Variable& variable : module.variables) {
      if (Listed(module, variable.id) && KindOf(module, variable) == refused.kind) {
        return Failure(Reason::kShaderBindingMismatch, refused.name);
      }
    }
  }
  // Reached when the listed variables have passed their checks or are of kNone, such as stage
  // inputs and outputs.
  return Success();
}

}  // namespace game::detail
