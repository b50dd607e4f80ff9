// glTF 2.0's own rules for accessors, buffers and vertex attributes, as tables: the formulas for
// normalised integers, where a strided accessor ends, the order and count of sparse indices, the
// types a texture coordinate may have, integers past 32 bits, the cost of
// the top-level arrays, and why a buffer file cannot be read. Each case is one rule a mutation of
// the loader broke without a test noticing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "gltf_accessors.h"
#include "gltf_prescan.h"
#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

// ---------------------------------------------------------------------------------------------
// Normalised integers: glTF's formulas, f = max(c / 127, -1) for signed bytes, c / 255 for
// unsigned bytes, max(c / 32767, -1) and c / 65535 for shorts.

struct NormalisedCase {
  const char* name;
  int componentType;
  std::int32_t stored;
  double expected;
};
void PrintTo(const NormalisedCase& c, std::ostream* os) { *os << c.name; }

class NormalisedComponent : public testing::TestWithParam<NormalisedCase> {};

TEST_P(NormalisedComponent, FollowsGltfsFormula) {
  const NormalisedCase& c = GetParam();
  std::uint8_t bytes[4] = {};
  const auto bits = static_cast<std::uint32_t>(c.stored);
  for (int b = 0; b < 4; ++b) bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
  AccessorData a;
  a.data = bytes;
  a.stride = 4;
  a.count = 1;
  a.componentType = c.componentType;
  a.components = 1;
  a.normalized = true;
  EXPECT_DOUBLE_EQ(a.Component(0, 0), c.expected);
  a.normalized = false;
  EXPECT_DOUBLE_EQ(a.Component(0, 0), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NormalisedComponent,
    testing::Values(NormalisedCase{"SignedByteMax", 5120, 127, 1.0},
                    NormalisedCase{"SignedByteMinIsMinusOne", 5120, -128, -1.0},
                    NormalisedCase{"SignedByteMinPlusOneIsMinusOne", 5120, -127, -1.0},
                    NormalisedCase{"SignedByteHalf", 5120, 64, 64.0 / 127.0},
                    NormalisedCase{"UnsignedByteMax", 5121, 255, 1.0},
                    NormalisedCase{"UnsignedByteMiddle", 5121, 128, 128.0 / 255.0},
                    NormalisedCase{"ShortMax", 5122, 32767, 1.0},
                    NormalisedCase{"ShortMinIsMinusOne", 5122, -32768, -1.0},
                    NormalisedCase{"ShortQuarter", 5122, -8192, -8192.0 / 32767.0},
                    NormalisedCase{"UnsignedShortMax", 5123, 65535, 1.0},
                    NormalisedCase{"UnsignedShortMiddle", 5123, 32768, 32768.0 / 65535.0}),
    [](const testing::TestParamInfo<NormalisedCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Edits of the quad that add their own data: a view of bytes appended to quad.bin.

int AppendView(Quad& q, const std::vector<std::uint8_t>& bytes, std::size_t stride = 0) {
  while (q.bin.size() % 4 != 0) q.bin.push_back(0);
  const std::size_t offset = q.bin.size();
  q.bin.insert(q.bin.end(), bytes.begin(), bytes.end());
  q.json["buffers"][0]["byteLength"] = q.bin.size();
  json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes.size()}};
  if (stride != 0) view["byteStride"] = stride;
  q.json["bufferViews"].push_back(view);
  return static_cast<int>(q.json["bufferViews"].size() - 1);
}

// The quad's four positions spaced stride bytes apart, in a view that ends `slack` bytes after
// the last one's 12 (a negative slack cuts into it); positions use the view.
void StridedPositions(Quad& q, std::size_t stride, int slack) {
  const float positions[4][3] = {{0, 0, 0.5F}, {1, 0, 0.5F}, {1, 1, 0.5F}, {0, 1, 0.5F}};
  std::vector<std::uint8_t> bytes(stride * 3 + 12, 0xEE);  // filler that is no position
  for (std::size_t v = 0; v < 4; ++v) std::memcpy(bytes.data() + v * stride, positions[v], 12);
  bytes.resize(slack < 0 ? bytes.size() - static_cast<std::size_t>(-slack)
                         : bytes.size() + static_cast<std::size_t>(slack),
               0);
  q.json["accessors"][0]["bufferView"] = AppendView(q, bytes, stride);
}

// Sparse substitution of the quad's positions at the given uint16 indices, values from the
// normals' view (each (0, 0, 1)).
void SparsePositions(Quad& q, const std::vector<std::uint16_t>& indices) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t index : indices) Append(bytes, index);
  q.json["accessors"][0]["sparse"] = {
      {"count", indices.size()},
      {"indices", {{"bufferView", AppendView(q, bytes)}, {"componentType", 5123}}},
      {"values", {{"bufferView", 1}}}};
}

// TEXCOORD_0 as four uvs of componentType (1 or 2 bytes each), stored at 4-byte strides.
void IntegerTexcoords(Quad& q, int componentType, bool normalized, bool quantizationDeclared) {
  const std::size_t size = componentType == 5120 || componentType == 5121 ? 1 : 2;
  // u is 1 at the odd vertices: the largest value when normalised, 1 itself when not.
  std::vector<std::uint8_t> bytes(16, 0);
  for (std::size_t v = 1; v < 4; v += 2) {
    bytes[v * 4] = normalized ? 0xFF : 1;
    if (size == 2 && normalized) bytes[v * 4 + 1] = 0xFF;
  }
  q.json["accessors"].push_back({{"bufferView", AppendView(q, bytes, 4)},
                                 {"componentType", componentType},
                                 {"count", 4},
                                 {"type", "VEC2"},
                                 {"normalized", normalized}});
  q.json["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = q.json["accessors"].size() - 1;
  if (quantizationDeclared) q.json["extensionsUsed"] = {"KHR_mesh_quantization"};
}

// ---------------------------------------------------------------------------------------------
// Files the loader must refuse, with the reason and what the detail must say.

struct RefusalCase {
  const char* name;
  std::function<void(Quad&, const fs::path& folder)> edit;  // before writing
  std::function<void(const fs::path& folder)> afterWrite;
  Reason expected;
  const char* says;  // part of the detail, which the log line carries
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class GltfRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(GltfRefusal, IsRefusedSayingWhy) {
  TempFolder folder;
  Quad quad;
  const fs::path model = folder.ModelFolder();
  if (GetParam().edit) GetParam().edit(quad, folder.Root());
  quad.Write(model);
  if (GetParam().afterWrite) GetParam().afterWrite(folder.Root());
  ModelData data;
  std::string detail;
  EXPECT_EQ(ReasonName(Load(model / "quad.gltf", data, &detail)),
            std::string(ReasonName(GetParam().expected)))
      << detail;
  EXPECT_NE(detail.find(GetParam().says), std::string::npos) << detail;
  EXPECT_TRUE(data.vertices.empty());
}

// The quad's buffer replaced by what make puts at model/quad.bin.
std::function<void(const fs::path&)> BufferReplacedBy(
    const std::function<void(const fs::path&)>& make) {
  return [make](const fs::path& root) {
    fs::remove(root / "model/quad.bin");
    make(root);
  };
}

const RefusalCase kRefusals[] = {
    {"NormalizedFloat",
     [](Quad& q, const fs::path&) { q.json["accessors"][0]["normalized"] = true; }, nullptr,
     Reason::kModelBadAccessor, "normalized with component type 5126"},
    {"NormalizedUnsignedInt",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][3]["normalized"] = true;
       q.json["accessors"][3]["componentType"] = 5125;
       q.json["accessors"][3]["count"] = 3;
     },
     nullptr, Reason::kModelBadAccessor, "normalized with component type 5125"},
    // stride * (count - 1) + 12 = 60 bytes; a view of 59 ends one byte short.
    {"StridedAccessorOneBytePastItsView",
     [](Quad& q, const fs::path&) { StridedPositions(q, 16, -1); }, nullptr,
     Reason::kModelBadAccessor, "60 > 59 bytes"},
    {"SparseIndexRepeated",
     [](Quad& q, const fs::path&) {
       SparsePositions(q, {1, 1});
     },
     nullptr, Reason::kModelBadAccessor, "not increasing"},
    {"SparseIndicesDecreasing",
     [](Quad& q, const fs::path&) {
       SparsePositions(q, {2, 1});
     },
     nullptr, Reason::kModelBadAccessor, "not increasing"},
    {"SparseCountAboveTheElementCount",
     [](Quad& q, const fs::path&) {
       SparsePositions(q, {0, 1, 2, 3, 3});
     },
     nullptr, Reason::kModelBadAccessor, "sparse count 5"},
    {"SparseIndexAtTheElementCount", [](Quad& q, const fs::path&) { SparsePositions(q, {4}); },
     nullptr, Reason::kModelBadAccessor, "past the element count"},
    // Core glTF allows normalised unsigned bytes and shorts for uvs; every other integer form
    // is KHR_mesh_quantization's.
    {"UvUnsignedByteNotNormalised",
     [](Quad& q, const fs::path&) { IntegerTexcoords(q, 5121, false, false); }, nullptr,
     Reason::kModelBadAccessor, "KHR_mesh_quantization"},
    {"UvUnsignedShortNotNormalised",
     [](Quad& q, const fs::path&) { IntegerTexcoords(q, 5123, false, false); }, nullptr,
     Reason::kModelBadAccessor, "KHR_mesh_quantization"},
    {"UvSignedByteNormalised",
     [](Quad& q, const fs::path&) { IntegerTexcoords(q, 5120, true, false); }, nullptr,
     Reason::kModelBadAccessor, "KHR_mesh_quantization"},
    {"UvShortNotNormalised",
     [](Quad& q, const fs::path&) { IntegerTexcoords(q, 5122, false, false); }, nullptr,
     Reason::kModelBadAccessor, "KHR_mesh_quantization"},
    // tinygltf reads these members into an int: 2^33 would arrive as 0, 2^32 as view 0.
    {"WrapModePast32Bits",
     [](Quad& q, const fs::path&) {
       q.json["samplers"] = json::array({{{"wrapT", 8589934592LL}}});
     },
     nullptr, Reason::kModelParseFailed, "samplers[0].wrapT is 8589934592"},
    {"ViewIndexPast32Bits",
     [](Quad& q, const fs::path&) { q.json["accessors"][2]["bufferView"] = 4294967296LL; }, nullptr,
     Reason::kModelParseFailed, "accessors[2].bufferView is 4294967296"},
    {"SparseCountPast32Bits",  // tinygltf's sparse count is an int: 2^32 + 1 would be 1
     [](Quad& q, const fs::path&) {
       SparsePositions(q, {1});
       q.json["accessors"][0]["sparse"]["count"] = 4294967297LL;
     },
     nullptr, Reason::kModelParseFailed, "accessors[0].sparse.count is 4294967297"},
    // A length tinygltf reads whole is the sections' to refuse, with their own reason.
    {"ViewLengthPast32Bits",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][2]["byteLength"] = 4294967328LL; },
     nullptr, Reason::kModelBadBufferView, "runs past its buffer"},
    {"NegativeIndexPast32Bits",
     [](Quad& q, const fs::path&) {
       q.json["meshes"][0]["primitives"][0]["material"] = -4294967296LL;
     },
     nullptr, Reason::kModelParseFailed, "meshes[0].primitives[0].material is -4294967296"},
    {"NodesPastTheirBudget",  // a small file whose nodes alone would take hundreds of MB
     [](Quad& q, const fs::path&) {
       const std::uint64_t nodes = kMaxParsedObjectBytes / ParsedBytesPerElement("nodes") + 1;
       q.json["nodes"] = json::array();
       for (std::uint64_t n = 0; n < nodes; ++n) q.json["nodes"].push_back({{"mesh", 0}});
     },
     nullptr, Reason::kModelOverBudget, "\"nodes\" element"},
    // glTF's factors have their type's length; tinygltf refused a wrong emissiveFactor with its
    // own line and dropped a wrong baseColorFactor without one.
    {"BaseColorFactorOfFive",
     [](Quad& q, const fs::path&) {
       q.json["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {.1, .2, .3, .4, .5};
     },
     nullptr, Reason::kModelBadMaterial,
     "materials[0].pbrMetallicRoughness.baseColorFactor has 5 numbers; glTF gives it 4"},
    {"BaseColorFactorOfThree",
     [](Quad& q, const fs::path&) {
       q.json["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {.1, .2, .3};
     },
     nullptr, Reason::kModelBadMaterial, "baseColorFactor has 3 numbers"},
    {"EmissiveFactorOfFour",
     [](Quad& q, const fs::path&) {
       q.json["materials"][0]["emissiveFactor"] = {.1, .2, .3, .4};
     },
     nullptr, Reason::kModelBadMaterial, "materials[0].emissiveFactor has 4 numbers"},
    {"EmissiveFactorOfTwo",
     [](Quad& q, const fs::path&) {
       q.json["materials"][0]["emissiveFactor"] = {.1, .2};
     },
     nullptr, Reason::kModelBadMaterial, "emissiveFactor has 2 numbers"},
    // A buffer file that is there but cannot be read says what it is.
    {"BufferIsAFifo", nullptr, BufferReplacedBy([](const fs::path& root) {
       ASSERT_EQ(::mkfifo((root / "model/quad.bin").c_str(), 0600), 0);
     }),
     Reason::kModelBadBuffer, "\"quad.bin\": not a regular file (a FIFO)"},
    {"BufferIsADirectory", nullptr,
     BufferReplacedBy([](const fs::path& root) { fs::create_directory(root / "model/quad.bin"); }),
     Reason::kModelBadBuffer, "\"quad.bin\": not a regular file (a directory)"},
    {"BufferLinkLeadsOutOfTheFolder", nullptr, BufferReplacedBy([](const fs::path& root) {
       Quad outside;
       WriteBytes(root / "outside.bin", outside.bin);
       fs::create_symlink(root / "outside.bin", root / "model/quad.bin");
     }),
     Reason::kPathRefused, "\"quad.bin\": a link that leads out of the model's folder"},
    {"BufferLinkLeadsNowhere", nullptr, BufferReplacedBy([](const fs::path& root) {
       fs::create_symlink(root / "model/absent.bin", root / "model/quad.bin");
     }),
     Reason::kModelBadBuffer, "\"quad.bin\": file not found"},
};

INSTANTIATE_TEST_SUITE_P(Rules, GltfRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& p) {
                           return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Files at the edge of a rule, which must load and read as glTF says.

struct AcceptedCase {
  const char* name;
  std::function<void(Quad&)> edit;
  std::function<void(const ModelData&)> check;
};
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class GltfAccepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(GltfAccepted, LoadsAsGltfSays) {
  TempFolder folder;
  Quad quad;
  GetParam().edit(quad);
  ModelData model;
  std::string detail;
  ASSERT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ExpectWellFormed(model);
  GetParam().check(model);
}

// The quad's corners as the loader gives them (z negated).
void ExpectQuadCorners(const ModelData& model) {
  const glm::vec3 corners[4] = {{0, 0, -.5F}, {1, 0, -.5F}, {1, 1, -.5F}, {0, 1, -.5F}};
  ASSERT_GE(model.vertices.size(), 4u);
  for (std::size_t v = 0; v < 4; ++v) {
    EXPECT_EQ(V3(model.vertices[v].position), corners[v]) << "vertex " << v;
  }
}

const AcceptedCase kAccepted[] = {
    // The view ends exactly at the last element's last byte, 4 bytes short of count * stride.
    {"StridedAccessorEndingAtItsLastElement", [](Quad& q) { StridedPositions(q, 16, 0); },
     ExpectQuadCorners},
    {"ByteStride252", [](Quad& q) { StridedPositions(q, 252, 0); }, ExpectQuadCorners},
    // (tinygltf refuses a view's byteStride past 252 itself; a meshopt-decoded view's stride is
    // the loader's to check: gltf_compressed_test.)
    {"SparseCountEqualToTheElementCount",
     [](Quad& q) {
       SparsePositions(q, {0, 1, 2, 3});
     },
     [](const ModelData& model) {
       // Every position replaced by (0, 0, 1): the quad collapses, and its vertices stay.
       ASSERT_GE(model.vertices.size(), 4u);
       for (std::size_t v = 0; v < 4; ++v) {
         EXPECT_EQ(V3(model.vertices[v].position), glm::vec3(0, 0, -1)) << v;
       }
     }},
    {"UvUnsignedByteNormalisedInCoreGltf", [](Quad& q) { IntegerTexcoords(q, 5121, true, false); },
     [](const ModelData& model) { EXPECT_EQ(V2(model.vertices[1].texcoord), glm::vec2(1, 0)); }},
    {"UvUnsignedByteWithQuantization", [](Quad& q) { IntegerTexcoords(q, 5121, false, true); },
     [](const ModelData& model) { EXPECT_EQ(V2(model.vertices[1].texcoord), glm::vec2(1, 0)); }},
};

INSTANTIATE_TEST_SUITE_P(Rules, GltfAccepted, testing::ValuesIn(kAccepted),
                         [](const testing::TestParamInfo<AcceptedCase>& p) {
                           return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Given normals and tangents.

// The quad with corner 2 lifted out of its plane, so that its two triangles differ in slope;
// every vertex's given normal is normal, its tangent (if any) tangent.
ModelData LoadBentQuad(const glm::vec3& normal, const glm::vec4* tangent) {
  TempFolder folder;
  Quad quad;
  Poke(quad, Quad::kPositions + std::size_t{2 * 12 + 8}, 1.5F);
  for (std::size_t v = 0; v < 4; ++v) {
    for (std::size_t k = 0; k < 3; ++k) {
      Poke(quad, Quad::kNormals + v * 12 + k * 4, normal[static_cast<int>(k)]);
    }
    if (tangent != nullptr) {
      for (std::size_t k = 0; k < 4; ++k) {
        Poke(quad, Quad::kTangents + v * 16 + k * 4, (*tangent)[static_cast<int>(k)]);
      }
    }
  }
  if (tangent != nullptr) quad.UseSuppliedTangents();
  ModelData model;
  std::string detail;
  EXPECT_EQ(Load(quad.Write(folder.ModelFolder()), model, &detail), Reason::kNone) << detail;
  ExpectWellFormed(model);
  return model;
}

void ExpectSameFrames(const ModelData& a, const ModelData& b) {
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  for (std::size_t v = 0; v < a.vertices.size(); ++v) {
    const Vertex& x = a.vertices[v];
    const Vertex& y = b.vertices[v];
    EXPECT_NEAR(glm::distance(V3(x.normal), V3(y.normal)), 0.0F, 1e-5F) << v;
    EXPECT_NEAR(glm::distance(V3(x.tangent), V3(y.tangent)), 0.0F, 1e-5F) << v;
    EXPECT_NEAR(glm::distance(V3(x.binormal), V3(y.binormal)), 0.0F, 1e-5F) << v;
  }
}

// glTF's normals are unit vectors; one that is not is read as its direction, and the tangents
// generated against it are those of the unit normal.
TEST(GivenNormals, AreReadAsTheirDirection) {
  const ModelData unit = LoadBentQuad({0, 0.6F, 0.8F}, nullptr);
  const ModelData longer = LoadBentQuad({0, 3.0F, 4.0F}, nullptr);
  ExpectSameFrames(unit, longer);
}

// glTF: a tangent's w is +1 or -1, the handedness. A file that writes 0 gives no sign; it is
// read as +1, the frame of a tangent that says nothing about mirroring.
TEST(GivenTangents, AWOfZeroIsPlusOne) {
  const glm::vec4 zero(1, 0, 0, 0);
  const glm::vec4 plus(1, 0, 0, 1);
  const glm::vec4 minus(1, 0, 0, -1);
  const ModelData unsigned_ = LoadBentQuad({0, 0, 1}, &zero);
  ExpectSameFrames(unsigned_, LoadBentQuad({0, 0, 1}, &plus));
  const ModelData mirrored = LoadBentQuad({0, 0, 1}, &minus);
  ASSERT_FALSE(mirrored.vertices.empty());
  EXPECT_GT(glm::distance(V3(mirrored.vertices[0].binormal), V3(unsigned_.vertices[0].binormal)),
            1.0F);
}

}  // namespace
}  // namespace game::detail
