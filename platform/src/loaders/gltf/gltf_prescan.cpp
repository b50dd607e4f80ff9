#include "gltf_prescan.h"

#include <tiny_gltf.h>

#include <climits>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace game::detail {
namespace {

// The JSON tree tinygltf parses first holds each element as an object of its own with its
// members; its structure then sits in a vector that may have doubled its capacity once.
constexpr std::uint64_t kTreeBytesPerElement = 256;

template <typename T>
constexpr std::uint64_t Parsed() {
  return 2 * sizeof(T) + kTreeBytesPerElement;
}

struct ArrayCost {
  const char* key;
  std::uint64_t bytes;
};

const ArrayCost kArrayCosts[] = {
    {"accessors", Parsed<tinygltf::Accessor>()}, {"animations", Parsed<tinygltf::Animation>()},
    {"buffers", Parsed<tinygltf::Buffer>()},     {"bufferViews", Parsed<tinygltf::BufferView>()},
    {"cameras", Parsed<tinygltf::Camera>()},     {"images", Parsed<tinygltf::Image>()},
    {"materials", Parsed<tinygltf::Material>()}, {"meshes", Parsed<tinygltf::Mesh>()},
    {"nodes", Parsed<tinygltf::Node>()},         {"samplers", Parsed<tinygltf::Sampler>()},
    {"scenes", Parsed<tinygltf::Scene>()},       {"skins", Parsed<tinygltf::Skin>()},
    {"textures", Parsed<tinygltf::Texture>()},
};

// One level of the document: an array (its next element's index) or an object (its last key).
struct Level {
  bool array = false;
  std::size_t index = 0;
  std::string key;
};

class Prescan : public nlohmann::json_sax<nlohmann::json> {
 public:
  Status result = Success();

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t value) override {
    if (value < INT_MIN || value > INT_MAX) return OutOfRange(std::to_string(value));
    return Value();
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(INT_MAX)) return OutOfRange(std::to_string(value));
    return Value();
  }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Enter(false); }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override { return Enter(true); }
  bool end_array() override {
    if (!FactorFits()) return false;
    return Leave();
  }
  bool key(string_t& value) override {
    levels_.back().key = value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A value ends: its array's next element has the next index.
  bool Value() {
    if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
    return true;
  }

  bool Enter(bool array) {
    // An element of a top-level array: the document, the array, then this one.
    if (levels_.size() == 2 && levels_[1].array && !levels_[0].array) {
      const std::string& name = levels_[0].key;
      for (const ArrayCost& cost : kArrayCosts) {
        if (name != cost.key) continue;
        parsedBytes_ += cost.bytes;
        if (parsedBytes_ > kMaxParsedObjectBytes) {
          result = Failure(Reason::kModelOverBudget,
                           "\"" + name + "\" element " + std::to_string(levels_[1].index) +
                               ": the file's top-level objects would take more than " +
                               std::to_string(kMaxParsedObjectBytes >> 20) +
                               " MiB before one of them is read");
          return false;
        }
      }
    }
    if (opaqueDepth_ > 0 || OpensOpaque()) ++opaqueDepth_;
    levels_.push_back(Level{array, 0, {}});
    return true;
  }

  bool Leave() {
    levels_.pop_back();
    if (opaqueDepth_ > 0) --opaqueDepth_;
    return Value();
  }

  // A material's factor arrays have their type's length: tinygltf refuses a wrong emissiveFactor
  // but quietly drops a wrong baseColorFactor, and both are the same fault of the file.
  bool FactorFits() {
    if (opaqueDepth_ > 0 || levels_.size() < 2 || levels_.empty() ||
        levels_[0].key != "materials") {
      return true;
    }
    const std::string& key = levels_[levels_.size() - 2].key;
    const std::size_t wanted = key == "baseColorFactor" ? 4 : key == "emissiveFactor" ? 3 : 0;
    const std::size_t count = levels_.back().index;
    if (wanted == 0 || count == wanted) return true;
    levels_.pop_back();
    result =
        Failure(Reason::kModelBadMaterial, Where() + " has " + std::to_string(count) +
                                               " numbers; glTF gives it " + std::to_string(wanted));
    return false;
  }

  // The value about to be read is an extras or extensions member.
  bool OpensOpaque() const {
    return !levels_.empty() && !levels_.back().array &&
           (levels_.back().key == "extras" || levels_.back().key == "extensions");
  }

  // The lengths, offsets and counts tinygltf reads whole (into a size_t): the sections' own
  // bounds checks say what is wrong with one too large. Sparse counts and offsets are ints.
  bool ReadWhole() const {
    if (levels_.size() != 3 || !levels_[1].array || levels_[2].array) return false;
    const std::string& array = levels_[0].key;
    const std::string& member = levels_[2].key;
    if (array == "buffers") return member == "byteLength";
    if (array == "bufferViews") {
      return member == "byteLength" || member == "byteOffset" || member == "byteStride";
    }
    if (array == "accessors") return member == "byteOffset" || member == "count";
    return false;
  }

  bool OutOfRange(const std::string& number) {
    if (opaqueDepth_ > 0 || OpensOpaque() || ReadWhole()) return Value();
    result = Failure(Reason::kModelParseFailed,
                     Where() + " is " + number + ", which no 32-bit integer holds");
    return false;
  }

  // "samplers[0].wrapT": where the value being read stands.
  std::string Where() const {
    std::string where;
    for (const Level& level : levels_) {
      if (level.array) {
        where += "[" + std::to_string(level.index) + "]";
      } else if (!level.key.empty()) {
        if (!where.empty()) where += '.';
        where += level.key;
      }
    }
    return where.empty() ? "the document" : where;
  }

  std::vector<Level> levels_;
  int opaqueDepth_ = 0;  // levels inside an extras or extensions member
  std::uint64_t parsedBytes_ = 0;
};

}  // namespace

std::uint64_t ParsedBytesPerElement(const char* key) {
  for (const ArrayCost& cost : kArrayCosts) {
    if (std::strcmp(cost.key, key) == 0) return cost.bytes;
  }
  return 0;
}

Status PrescanJson(const std::uint8_t* text, std::size_t length) {
  Prescan scan;
  try {
    nlohmann::json::sax_parse(text, text + length, &scan);
  } catch (const std::exception&) {
    return Success();  // not JSON that parses: tinygltf reports it
  }
  return scan.result;
}

}  // namespace game::detail
