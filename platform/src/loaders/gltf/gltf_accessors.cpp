/*
 * Resolves a glTF accessor into a pointer, stride and count whose reads have been bounds-checked
 * beforehand. CheckedAccessor drives it: CheckedView validates the view, DenseElements fits the
 * elements into it, and ApplySparse, when needed, replaces the result with a gathered copy.
 * Component and Index then read without checking anything but a null data pointer, so they depend
 * on those checks having succeeded. Unless the accessor is sparse, data points into the model's
 * own buffers, so the model must outlive it and keep those buffers unchanged.
 */
#include "gltf_accessors.h"

#include <cstring>

#include "model_loader.h"

namespace game::detail {
namespace {

// The largest stride CheckedView accepts, which is glTF's own limit.
constexpr std::size_t kMaxByteStride = 252;

}  // namespace

std::size_t ComponentBytes(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    // Signed 32-bit integers and doubles end here too; CheckedAccessor turns the 0 into a refusal
    // before anything divides by it.
    default:
      return 0;
  }
}

std::size_t ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    case TINYGLTF_TYPE_MAT4:
      return 16;  // skins' inverse bind matrices (four floats a column, no padding)
    default:
      return 0;  // the other matrices are nothing the loader reads
  }
}

// Neither element nor component is checked against count and components; the caller must stay
// within them. Bytes are copied out with memcpy, so the read needs no aligned address.
double AccessorData::Component(std::size_t element, std::size_t component) const {
  if (data == nullptr) return 0.0;
  const std::uint8_t* at = data + element * stride + component * ComponentBytes(componentType);
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      std::int8_t v;
      std::memcpy(&v, at, 1);
      // The signed range has one more negative value than positive: -128 / 127 is about -1.008,
      // which the clamp brings back to -1, while -127 gives exactly -1.
      return normalized ? std::fmax(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? *at / 255.0 : *at;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? std::fmax(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
    // CheckedAccessor lets no other component type through, so what is left is a float.
    default: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

// Reads one value per element, whatever components says. Any type other than unsigned byte or
// short is read as four bytes, so the caller must have established that the accessor holds
// unsigned integers, as ApplySparse does for its indices.
std::uint32_t AccessorData::Index(std::size_t element) const {
  if (data == nullptr) return 0;
  const std::uint8_t* at = data + element * stride;
  if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) return *at;
  if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
    std::uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// out is written only on success. The user text starts the message for a bad view index; later
// messages name the view itself.
Status CheckedView(const tinygltf::Model& model, int index, const std::string& user,
                   ViewSpan& out) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.bufferViews.size()) {
    return Failure(
        Reason::kModelBadBufferView,
        user + " refers to buffer view " + std::to_string(index) + ", which does not exist");
  }
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(index)];
  const std::string name = "buffer view " + std::to_string(index);
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    return Failure(
        Reason::kModelBadBufferView,
        name + " refers to buffer " + std::to_string(view.buffer) + ", which does not exist");
  }
  const std::vector<unsigned char>& buffer =
      model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // The length is compared first so that the subtraction cannot wrap. With a 100-byte buffer and a
  // length of 40, an offset of 60 passes and 61 is refused. An empty view is refused as well.
  if (view.byteLength == 0 || view.byteLength > buffer.size() ||
      view.byteOffset > buffer.size() - view.byteLength) {
    return Failure(Reason::kModelBadBufferView,
                   name + " (offset " + std::to_string(view.byteOffset) + ", length " +
                       std::to_string(view.byteLength) + ") runs past its buffer of " +
                       std::to_string(buffer.size()) + " bytes");
  }
  // Zero means the view gives no stride and is passed on as it is; DenseElements then packs the
  // elements tightly.
  if (view.byteStride != 0 && (view.byteStride < 4 || view.byteStride > kMaxByteStride)) {
    return Failure(Reason::kModelBadBufferView,
                   name + " has byte stride " + std::to_string(view.byteStride));
  }
  // The span borrows the buffer's bytes and keeps the offset because alignment is judged from the
  // start of the buffer, not of the view.
  out = {buffer.data() + view.byteOffset, view.byteLength, view.byteStride, view.byteOffset};
  return Success();
}

namespace {

// The accessor's own elements in its buffer view, checked against the view.
Status DenseElements(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                     const std::string& name, AccessorData& out) {
  // Needs out.components and out.count already set, and both they and the component size nonzero:
  // the size is a divisor below and count - 1 would wrap at zero.
  const std::size_t componentBytes = ComponentBytes(accessor.componentType);
  ViewSpan view;
  GAME_RETURN_IF_FAILED(CheckedView(model, accessor.bufferView, name, view));
  const std::size_t elementBytes = componentBytes * out.components;
  out.stride = view.stride != 0 ? view.stride : elementBytes;
  // A smaller stride would make neighbouring elements overlap: three floats take 12 bytes, so a
  // stride of 8 is refused.
  if (out.stride < elementBytes) {
    return Failure(Reason::kModelBadBufferView,
                   name + ": byte stride " + std::to_string(out.stride) +
                       " is smaller than an element of " + std::to_string(elementBytes));
  }
  // The offset must be a multiple of the component size both within the view and within the
  // buffer, and the stride too, so that every later element stays aligned. For shorts, a stride of
  // 5 would put the second element on an odd byte.
  if (accessor.byteOffset % componentBytes != 0 ||
      (view.offset + accessor.byteOffset) % componentBytes != 0 ||
      out.stride % componentBytes != 0) {
    return Failure(Reason::kModelBadAccessor, name + " is not aligned to its component size");
  }
  // count <= kMaxModelIndices and stride <= 252, so none of this overflows 64 bits.
  const std::uint64_t end = static_cast<std::uint64_t>(accessor.byteOffset) +
                            static_cast<std::uint64_t>(out.stride) * (out.count - 1) + elementBytes;
  // The last element needs its own bytes but no padding after it: three 12-byte elements at stride
  // 16 end at 2 * 16 + 12 = 44, so a 44-byte view is enough.
  if (accessor.byteOffset > view.length || end > view.length) {
    return Failure(Reason::kModelBadAccessor, name + " runs past its buffer view (" +
                                                  std::to_string(end) + " > " +
                                                  std::to_string(view.length) + " bytes)");
  }
  out.data = view.data + accessor.byteOffset;
  return Success();
}

// Sparse substitution (core glTF 2.0): the dense elements (or zeros) copied out, then `count`
// elements replaced at strictly increasing indices by the values view's elements.
Status ApplySparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor,
                   const std::string& name, AccessorData& out) {
  // Runs after DenseElements, if there is a base view, since it copies from out.data; a null
  // pointer there means the base is all zeros.
  const auto& sparse = accessor.sparse;
  const std::size_t elementBytes = ComponentBytes(out.componentType) * out.components;
  if (sparse.count <= 0 || static_cast<std::size_t>(sparse.count) > out.count) {
    return Failure(Reason::kModelBadAccessor, name + " sparse count " +
                                                  std::to_string(sparse.count) +
                                                  " is not between 1 and its element count");
  }
  const auto substituted = static_cast<std::size_t>(sparse.count);
  const std::size_t indexBytes = ComponentBytes(sparse.indices.componentType);
  // Index would read any other type as a 32-bit value, so signed and float indices are stopped
  // here.
  if (sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
      sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
      sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
    return Failure(Reason::kModelBadAccessor, name + " sparse indices are not unsigned integers");
  }
  ViewSpan indexView;
  ViewSpan valueView;
  GAME_RETURN_IF_FAILED(
      CheckedView(model, sparse.indices.bufferView, name + " sparse indices", indexView));
  GAME_RETURN_IF_FAILED(
      CheckedView(model, sparse.values.bufferView, name + " sparse values", valueView));
  // Checks the offset before subtracting it, so the remainder cannot wrap: in a 10-byte view at
  // offset 4, 6 bytes fit and 7 do not. The strides of these two views are not used; indices and
  // values are read tightly packed.
  const auto fits = [&](const ViewSpan& view, int offset, std::size_t bytes, std::size_t align) {
    return offset >= 0 && static_cast<std::size_t>(offset) <= view.length &&
           bytes <= view.length - static_cast<std::size_t>(offset) &&
           (view.offset + static_cast<std::size_t>(offset)) % align == 0;
  };
  if (!fits(indexView, sparse.indices.byteOffset, indexBytes * substituted, indexBytes) ||
      !fits(valueView, sparse.values.byteOffset, elementBytes * substituted,
            ComponentBytes(out.componentType))) {
    return Failure(Reason::kModelBadAccessor,
                   name + " sparse indices or values run past their views or are misaligned");
  }
  // The copy is tightly packed whatever the source stride was, and starts as zeros for an accessor
  // without a base view.
  auto gathered = std::make_shared<std::vector<std::uint8_t>>(out.count * elementBytes, 0);
  if (out.data != nullptr) {
    for (std::size_t i = 0; i < out.count; ++i) {
      std::memcpy(gathered->data() + i * elementBytes, out.data + i * out.stride, elementBytes);
    }
  }
  // Wrapping the index bytes in an AccessorData lets Index handle the three integer widths.
  AccessorData indices;
  indices.data = indexView.data + sparse.indices.byteOffset;
  indices.stride = indexBytes;
  indices.count = substituted;
  indices.componentType = sparse.indices.componentType;
  indices.components = 1;
  const std::uint8_t* values = valueView.data + sparse.values.byteOffset;
  std::uint64_t previous = 0;
  for (std::size_t s = 0; s < substituted; ++s) {
    const std::uint32_t target = indices.Index(s);
    // The bound keeps the write below inside the copy. The first index has no predecessor, so 0 is
    // allowed there; after that 0, 3, 3 fails at the third, because a repeat does not increase.
    if (target >= out.count || (s > 0 && target <= previous)) {
      return Failure(Reason::kModelBadAccessor, name + " sparse index " + std::to_string(s) +
                                                    " is " + std::to_string(target) +
                                                    ": past the element count or not increasing");
    }
    previous = target;
    std::memcpy(gathered->data() + target * elementBytes, values + s * elementBytes, elementBytes);
  }
  // The pointer is taken before the move, and stays valid after it because only the shared
  // ownership moves, not the bytes. Copies of the AccessorData share the same bytes and keep them
  // alive.
  out.data = gathered->data();
  out.stride = elementBytes;
  out.owned = std::move(gathered);
  return Success();
}

}  // namespace

Status CheckedAccessor(const tinygltf::Model& model, int index, const std::string& user,
                       AccessorData& out) {
  // Clears what an earlier use of out left behind, so data stays null when there is no buffer
  // view. After a failure out may be partly filled and must not be read.
  out = AccessorData{};
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    return Failure(Reason::kModelBadAccessor, user + " refers to accessor " +
                                                  std::to_string(index) + ", which does not exist");
  }
  const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
  const std::string name = "accessor " + std::to_string(index) + " (" + user + ")";
  // A reference to a view that is not there is the file's first fault, whatever else is wrong.
  if (accessor.bufferView >= 0) {
    ViewSpan referenced;
    GAME_RETURN_IF_FAILED(CheckedView(model, accessor.bufferView, name, referenced));
  }
  out.componentType = accessor.componentType;
  out.components = ComponentCount(accessor.type);
  out.normalized = accessor.normalized;
  out.count = accessor.count;
  const std::size_t componentBytes = ComponentBytes(accessor.componentType);
  // Has to come before DenseElements, which divides by the component size.
  if (componentBytes == 0 || out.components == 0) {
    return Failure(Reason::kModelBadAccessor, name + " has component type " +
                                                  std::to_string(accessor.componentType) +
                                                  " and type " + std::to_string(accessor.type));
  }
  // glTF: normalized applies to byte and short components; a float or a 32-bit integer has no
  // range to map onto [0, 1] or [-1, 1].
  if (out.normalized && (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                         accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
    return Failure(Reason::kModelBadAccessor,
                   name + " is normalized with component type " +
                       std::to_string(accessor.componentType) +
                       ": glTF normalises only byte and short components");
  }
  if (out.count == 0) return Failure(Reason::kModelBadAccessor, name + " has no elements");
  // The cap comes before any size is computed from the count, and so also limits the copy
  // ApplySparse allocates.
  if (out.count > kMaxModelIndices)
    return Failure(Reason::kModelTooLarge,
                   name + " has " + std::to_string(out.count) + " elements");
  // The dense elements go first because ApplySparse substitutes into them. An accessor with
  // neither a view nor sparse data succeeds with null data and reads as zeros.
  if (accessor.bufferView >= 0) GAME_RETURN_IF_FAILED(DenseElements(model, accessor, name, out));
  if (accessor.sparse.isSparse) GAME_RETURN_IF_FAILED(ApplySparse(model, accessor, name, out));
  return Success();
}

}  // namespace game::detail
