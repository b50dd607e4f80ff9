// glTF buffers, buffer views and accessors: every element an accessor names is checked to lie
// inside its view and its buffer, aligned, with a stride no smaller than an element.
#pragma once

#include <tiny_gltf.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "status.h"

namespace game::detail {

// A checked accessor: every element lies inside its buffer. data is null for an accessor without
// a buffer view, whose elements are all zero. A sparse accessor's elements are gathered into
// owned (its base view or zeros with the substitutions applied), which data then points into.
struct AccessorData {
  const std::uint8_t* data = nullptr;
  std::shared_ptr<const std::vector<std::uint8_t>> owned;
  std::size_t stride = 0;
  std::size_t count = 0;
  int componentType = 0;
  std::size_t components = 0;
  bool normalized = false;

  double Component(std::size_t element, std::size_t component) const;  // normalised as glTF says
  std::uint32_t Index(std::size_t element) const;                      // an unsigned integer index
};

struct ViewSpan {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::size_t stride = 0;
  std::size_t offset = 0;  // in its buffer, for alignment checks
};

// The view at index, inside its buffer, with a valid stride. user names the referrer in the detail.
Status CheckedView(const tinygltf::Model& model, int index, const std::string& user, ViewSpan& out);

// The accessor at index with its view checked (CheckedView) and every element inside it.
Status CheckedAccessor(const tinygltf::Model& model, int index, const std::string& user,
                       AccessorData& out);

// The bytes of one component of componentType (0 for a type that does not exist).
std::size_t ComponentBytes(int componentType);
// Components of an accessor type: 1 to 4 for SCALAR to VEC4, 16 for MAT4, 0 for MAT2 and MAT3.
std::size_t ComponentCount(int type);

// The accessor's elements as float vectors; fails on a value that is not finite.
template <int N>
Status ReadVectors(const AccessorData& a, const std::string& what,
                   std::vector<glm::vec<N, float>>& values) {
  values.assign(a.count, glm::vec<N, float>(0.0F));
  for (std::size_t i = 0; i < a.count; ++i) {
    for (int k = 0; k < N; ++k) {
      const double value = a.Component(i, static_cast<std::size_t>(k));
      if (!std::isfinite(value))
        return Failure(Reason::kModelBadAccessor, what + " holds a value that is not finite");
      values[i][k] = static_cast<float>(value);
    }
  }
  return Success();
}

}  // namespace game::detail
