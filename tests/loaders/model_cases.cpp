/*
 * Loads models for the tests, checks what came out, and edits the quad's JSON and bytes to make
 * special cases. A broken case runs in a fixed order: edit in memory, write to a temporary folder,
 * edit the written files, then Load and compare the reason. The checks on loaded models recompute
 * what they can from the vertices instead of trusting stored values. ExpectConsistentFrames
 * follows indices without checking them, so they must already be in range, which ExpectWellFormed
 * tests.
 */
#include "model_cases.h"

#include <cmath>
#include <fstream>
#include <glm/gtc/type_ptr.hpp>
#include <iterator>

#include "log.h"
#include "notes.h"

namespace game::detail::testing_models {
namespace {

struct Frame {
  glm::vec3 dPdu;
  glm::vec3 dPdv;
};

// The directions of +u and +v on a triangle, from its converted positions and texcoords.
Frame TextureDirections(const ModelData& model, std::size_t triangle) {
  const Vertex& a = model.vertices[model.indices[triangle * 3]];
  const Vertex& b = model.vertices[model.indices[triangle * 3 + 1]];
  const Vertex& c = model.vertices[model.indices[triangle * 3 + 2]];
  const glm::vec3 e1 = V3(b.position) - V3(a.position), e2 = V3(c.position) - V3(a.position);
  const glm::vec2 d1 = V2(b.texcoord) - V2(a.texcoord), d2 = V2(c.texcoord) - V2(a.texcoord);
  // Inverts the 2 x 2 system e = d.x * dPdu + d.y * dPdv. With d1 = (1, 0) and d2 = (1, -1), r is
  // -1, so dPdu is e1 and dPdv is e1 - e2. A triangle without texture area would divide by zero.
  const float r = 1.0F / (d1.x * d2.y - d2.x * d1.y);
  return {glm::normalize((e1 * d2.y - e2 * d1.y) * r), glm::normalize((e2 * d1.x - e1 * d2.x) * r)};
}

// The result is not normalized: its direction follows the winding and its length is twice the
// triangle's area.
glm::vec3 FaceCross(const ModelData& model, std::size_t triangle) {
  const glm::vec3 a = V3(model.vertices[model.indices[triangle * 3]].position);
  const glm::vec3 b = V3(model.vertices[model.indices[triangle * 3 + 1]].position);
  const glm::vec3 c = V3(model.vertices[model.indices[triangle * 3 + 2]].position);
  return glm::cross(b - a, c - a);
}

}  // namespace

Reason Load(const fs::path& path, ModelData& model, std::string* detail) {
  Status status = LoadModelData(path.string().c_str(), model);
  // Runs whether or not the load succeeded, so a refused model's notes are written too.
  WriteNotes(path.string().c_str(), model.notes);  // as LoadModel writes them
  if (detail != nullptr) *detail = std::move(status.detail);
  return status.reason;
}

std::string ReadLog() {
  // Lines still buffered would be missing from the read below without this.
  LogFlushAndClose();
  std::ifstream file("Log.txt");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void ExpectWellFormed(const ModelData& model) {
  // ASSERT leaves only this function, so the caller carries on after a failure.
  for (std::uint32_t index : model.indices) ASSERT_LT(index, model.vertices.size());
  for (const PrimitiveData& p : model.primitives) {
    // Seven indices pass for points but fail for lines and triangles, each leaving a remainder of
    // 1.
    EXPECT_EQ(p.indexCount % (p.points ? 1u : p.lines ? 2u : 3u), 0u);
    EXPECT_LE(std::uint64_t{p.firstIndex} + p.indexCount, model.indices.size());
    EXPECT_LT(p.material, model.materials.size());
    // The signed comparison lets a negative instance through, even when there are no instances.
    EXPECT_LT(p.instance, static_cast<std::int32_t>(model.instances.size()));
  }
  // A node's transform over a shared copy never mirrors (the mirrored copy is there for that).
  for (const MeshInstanceData& instance : model.instances) {
    const glm::mat4 m = glm::make_mat4(instance.world);
    EXPECT_GT(glm::determinant(glm::mat3(m)), 0.0F);
  }
  for (const MaterialData& m : model.materials) {
    for (const TextureRef* ref : {&m.baseColorTexture, &m.normalTexture, &m.emissiveTexture,
                                  &m.metallicRoughnessTexture, &m.occlusionTexture}) {
      // An image of -1, left when a texture falls back, passes here.
      EXPECT_LT(ref->image, static_cast<std::int32_t>(model.images.size()));
      EXPECT_LE(ref->texCoord, 1u);
    }
  }
  for (const ImageData& image : model.images) {
    EXPECT_EQ(image.rgba.size(), std::size_t{image.width} * image.height * 4);
  }
  for (const Vertex& v : model.vertices) {
    const glm::vec3 n = V3(v.normal), t = V3(v.tangent), b = V3(v.binormal);
    ASSERT_NEAR(glm::length(n), 1.0F, 1e-4F);
    ASSERT_NEAR(glm::length(t), 1.0F, 1e-4F);
    ASSERT_NEAR(glm::length(b), 1.0F, 1e-4F);
    ASSERT_NEAR(glm::dot(n, t), 0.0F, 1e-4F);
    ASSERT_NEAR(glm::dot(n, b), 0.0F, 1e-4F);
    // One NaN or infinity makes the whole sum non-finite, so a single test covers all the
    // components.
    ASSERT_TRUE(std::isfinite(v.position[0] + v.position[1] + v.position[2] + v.texcoord[0] +
                              v.texcoord[1] + v.texcoord1[0] + v.texcoord1[1] + v.color[0] +
                              v.color[1] + v.color[2] + v.color[3]));
  }
}

void ExpectConsistentFrames(const ModelData& model) {
  for (std::size_t t = 0; t < model.indices.size() / 3; ++t) {
    const Frame frame = TextureDirections(model, t);
    for (std::size_t k = 0; k < 3; ++k) {
      const Vertex& v = model.vertices[model.indices[t * 3 + k]];
      // A cosine of 0.999 allows about 2.6 degrees of deviation.
      EXPECT_GT(glm::dot(V3(v.tangent), frame.dPdu), 0.999F) << "triangle " << t;
      // The binormal runs up the image (towards -v), where a normal map's green points.
      EXPECT_LT(glm::dot(V3(v.binormal), frame.dPdv), -0.999F) << "triangle " << t;
      // Every triangle keeps the same orientation relative to its normal after conversion.
      EXPECT_GT(glm::dot(glm::normalize(FaceCross(model, t)), V3(v.normal)), 0.999F)
          << "triangle " << t;
    }
  }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in BrokenCase's namespace.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

void UseTexture(Quad& quad, const json& image) {
  quad.json["images"] = json::array({image});
  quad.json["textures"] = json::array({{{"source", 0}}});
  quad.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
}

json Nested(int depth) {
  json value = json::array();
  // The innermost array is empty and each pass wraps it once: depth 2 gives [[[]]].
  for (int i = 0; i < depth; ++i) value = json::array({value});
  return value;
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
std::string BrokenCaseName(const testing::TestParamInfo<BrokenCase>& param) {
  return std::string(param.param.name);
}

TEST_P(BrokenModelTest, IsRefusedWithItsReason) {
  TempFolder folder;
  Quad quad;
  // Edits of the JSON or binary apply before writing; edits of files on disk after.
  const fs::path model = folder.ModelFolder();
  // Either function may be left empty in a case; calling an empty std::function would throw.
  if (GetParam().edit) GetParam().edit(quad, model);
  quad.Write(model);
  if (GetParam().afterWrite) GetParam().afterWrite(model);
  ModelData data;
  std::string detail;
  EXPECT_EQ(ReasonName(Load(model / "quad.gltf", data, &detail)),
            std::string(ReasonName(GetParam().expected)))
      << detail;
  EXPECT_TRUE(data.vertices.empty());
  EXPECT_TRUE(data.indices.empty());
  EXPECT_TRUE(data.images.empty());
}

int AddFloats(Quad& q, const std::vector<float>& values, const char* type, std::size_t count) {
  // Taken before appending, so it marks where the new floats start: 204 on an untouched quad,
  // whose new view and accessor both get index 5.
  const std::size_t offset = q.bin.size();
  for (float v : values) Append(q.bin, v);
  q.json["buffers"][0]["byteLength"] = q.bin.size();
  q.json["bufferViews"].push_back(
      {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
  q.json["accessors"].push_back({{"bufferView", q.json["bufferViews"].size() - 1},
                                 {"componentType", 5126},
                                 {"count", count},
                                 {"type", type}});
  return static_cast<int>(q.json["accessors"].size()) - 1;
}

void AddStillAnimation(Quad& q) {
  // Two keys, at times 0 and 1, share the same zero translation, so interpolating between them
  // moves nothing.
  const int input = AddFloats(q, {0, 1}, "SCALAR", 2);
  const int output = AddFloats(q, {0, 0, 0, 0, 0, 0}, "VEC3", 2);
  q.json["animations"] = json::array(
      {{{"samplers", json::array({{{"input", input}, {"output", output}}})},
        {"channels",
         json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}})}}});
}

}  // namespace game::detail::testing_models
