// What the loader's tests share: loading a file, reading the log, the checks every loaded model
// must pass, and the table runner for broken files (each an edit of the quad of model_fixture.h
// with the reason it must give). Each glTF section's test file instantiates BrokenModelTest with
// its own table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <glm/glm.hpp>
#include <ostream>
#include <string>

#include "model_fixture.h"
#include "model_loader.h"

namespace game::detail::testing_models {

using nlohmann::json;

inline const fs::path kCorpus = GAME_TEST_CORPUS_DIR;

// LoadModelData, then its notes written as LoadModel writes them (naming path).
Reason Load(const fs::path& path, ModelData& model, std::string* detail = nullptr);
std::string ReadLog();  // Log.txt so far (closes it; the next line reopens it)

inline glm::vec3 V3(const float* v) { return {v[0], v[1], v[2]}; }
inline glm::vec2 V2(const float* v) { return {v[0], v[1]}; }

// The loaded model must be self-consistent whatever the file held: indices in range, primitives
// covering whole triangles, a finite orthonormal frame at every vertex.
void ExpectWellFormed(const ModelData& model);

// Every triangle's tangent and binormal run along its texture's +u and +v, and its winding agrees
// with its normals.
void ExpectConsistentFrames(const ModelData& model);

struct BrokenCase {
  const char* name;
  std::function<void(Quad&, const fs::path& folder)> edit;  // before the quad is written
  std::function<void(const fs::path& folder)> afterWrite;   // edits of the written files
  Reason expected;
};
void PrintTo(const BrokenCase& c, std::ostream* os);
std::string BrokenCaseName(const testing::TestParamInfo<BrokenCase>& param);

template <typename T>
void Poke(Quad& quad, std::size_t offset, T value) {
  std::memcpy(quad.bin.data() + offset, &value, sizeof(T));
}

void UseTexture(Quad& quad, const json& image);  // the quad's material textured with this image
json Nested(int depth);                          // arrays nested depth deep

// Appends floats to the quad's buffer as a new view and a float accessor of `count` elements of
// `type`; returns the accessor's index.
int AddFloats(Quad& quad, const std::vector<float>& values, const char* type, std::size_t count);

// Makes the quad posable without moving it: an animation holding node 0's translation at zero.
void AddStillAnimation(Quad& quad);

// IsRefusedWithItsReason: the edited quad is refused with the case's reason and nothing loaded.
class BrokenModelTest : public testing::TestWithParam<BrokenCase> {};

}  // namespace game::detail::testing_models
