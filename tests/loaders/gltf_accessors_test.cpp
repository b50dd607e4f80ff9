// Buffers, buffer views and accessors: every element inside its view and buffer, aligned, of
// the type its use needs.
#include <gtest/gtest.h>

#include "model_cases.h"

namespace game::detail {
namespace {

using namespace testing_models;

const BrokenCase kAccessorCases[] = {
    {"AccessorCountPastItsView",
     [](Quad& q, const fs::path&) { q.json["accessors"][0]["count"] = 5; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorOffsetPastItsView",
     [](Quad& q, const fs::path&) { q.json["accessors"][2]["byteOffset"] = 8; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorMisaligned",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][1]["byteOffset"] = 46; }, nullptr,
     Reason::kModelBadAccessor},
    {"AccessorSparse",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][0]["sparse"] = {
           {"count", 1},
           {"indices", {{"bufferView", 3}, {"componentType", 5123}}},
           {"values", {{"bufferView", 1}}}};
     },
     nullptr, Reason::kModelBadAccessor},
    {"PositionsNotFloat",
     [](Quad& q, const fs::path&) { q.json["accessors"][0]["componentType"] = 5123; }, nullptr,
     Reason::kModelBadAccessor},
    {"PositionNotFinite",
     [](Quad& q, const fs::path&) { Poke(q, Quad::kPositions + 4, std::nanf("")); }, nullptr,
     Reason::kModelBadAccessor},
    {"IndicesAsFloats",
     [](Quad& q, const fs::path&) {
       q.json["accessors"][3]["componentType"] = 5126;
       q.json["accessors"][3]["count"] = 3;
     },
     nullptr, Reason::kModelBadAccessor},
    {"BufferViewPastItsBuffer",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][2]["byteLength"] = 200; }, nullptr,
     Reason::kModelBadBufferView},
    {"BufferViewOfMissingBuffer",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][2]["buffer"] = 3; }, nullptr,
     Reason::kModelBadBufferView},
    {"StrideSmallerThanElement",
     [](Quad& q, const fs::path&) { q.json["bufferViews"][0]["byteStride"] = 8; }, nullptr,
     Reason::kModelBadBufferView},
    {"BinMissing", nullptr, [](const fs::path& f) { fs::remove(f / "quad.bin"); },
     Reason::kModelBadBuffer},
    {"BinShort", nullptr, [](const fs::path& f) { fs::resize_file(f / "quad.bin", 100); },
     Reason::kModelBadBuffer},
    {"BinIsADirectory",
     [](Quad& q, const fs::path& f) {
       fs::create_directory(f / "folder.bin");
       q.json["buffers"][0]["uri"] = "folder.bin";
     },
     nullptr, Reason::kModelBadBuffer},
    {"BinOutsideTheFolder",
     [](Quad& q, const fs::path&) { q.json["buffers"][0]["uri"] = "../quad.bin"; }, nullptr,
     Reason::kPathRefused},
    {"BinAbsolute",
     [](Quad& q, const fs::path& f) { q.json["buffers"][0]["uri"] = (f / "quad.bin").string(); },
     nullptr, Reason::kPathRefused},
};

INSTANTIATE_TEST_SUITE_P(Accessors, BrokenModelTest, testing::ValuesIn(kAccessorCases),
                         BrokenCaseName);

}  // namespace
}  // namespace game::detail
