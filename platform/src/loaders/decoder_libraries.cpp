#include "decoder_libraries.h"

#include <mutex>
#include <string>

#include "shared_library.h"

namespace game::detail {
namespace {

// One optional library: its name, the Debian package that holds it, and what was found.
struct Slot {
  Slot(const char* fileName, const char* debianPackage)
      : soname(fileName), package(debianPackage) {}
  const char* soname;
  const char* package;
  const char* name = nullptr;  // the test's name in place of soname, when set
  std::mutex lock;
  bool tried = false;
  Status status;
  os::SharedLibrary library;
};

Slot& SlotOf(DecoderLibrary library) {
  // The shim is the project's own library: looked for beside the program first (a run folder
  // copied elsewhere), then where the build put it; libdraco.so.7 comes in as its dependency.
  static Slot draco{"libgame_draco.so", "libdraco7"};
  static Slot meshopt{"libmeshoptimizer.so.2d", "libmeshoptimizer2d"};
  static Slot webp{"libwebp.so.7", "libwebp7"};
  switch (library) {
    case DecoderLibrary::kDraco:
      return draco;
    case DecoderLibrary::kMeshopt:
      return meshopt;
    case DecoderLibrary::kWebp:
      break;
  }
  return webp;
}

bool OpenDraco(os::SharedLibrary& out, std::string& error) {
  const std::string folder = os::ExecutableFolder();
  std::string ignored;
  if (!folder.empty() &&
      os::OpenSharedLibrary((folder + "/libgame_draco.so").c_str(), out, ignored)) {
    return true;
  }
  return os::OpenSharedLibrary(GAME_DRACO_SHIM_PATH, out, error);
}

Status Failed(const Slot& slot, const std::string& what) {
  return Failure(Reason::kDecoderLibraryMissing,
                 std::string(slot.name != nullptr ? slot.name : slot.soname) + " (Debian package " +
                     slot.package + "): " + what);
}

// Opens the slot's library once and fills table through resolve, which returns a failure's
// text or "" (called once, under the slot's lock).
template <typename Resolve>
Status Open(DecoderLibrary which, Resolve resolve) {
  Slot& slot = SlotOf(which);
  const std::lock_guard<std::mutex> hold(slot.lock);
  if (slot.tried) return slot.status;
  slot.tried = true;
  std::string error;
  const bool opened = slot.name != nullptr
                          ? os::OpenSharedLibrary(slot.name, slot.library, error)
                          : (which == DecoderLibrary::kDraco
                                 ? OpenDraco(slot.library, error)
                                 : os::OpenSharedLibrary(slot.soname, slot.library, error));
  if (!opened) {
    slot.status = Failed(slot, error);
    return slot.status;
  }
  const std::string missing = resolve(slot.library);
  slot.status = missing.empty() ? Success() : Failed(slot, missing);
  return slot.status;
}

// Reads symbol into function; false (and error set) when the library lacks it.
template <typename Function>
bool Find(const os::SharedLibrary& library, const char* symbol, Function& function,
          std::string& error) {
  void* address = os::SharedLibrarySymbol(library, symbol, error);
  // POSIX guarantees that a function's address converts through void*.
  function = reinterpret_cast<Function>(address);
  return address != nullptr;
}

// Compiles only while the header declares the three C functions with exactly the table's type
// (the casts pick among the header's overloads; decltype keeps them unevaluated, so nothing links
// against the library).
static_assert(sizeof(decltype(static_cast<MeshoptDecode>(&meshopt_decodeVertexBuffer))) != 0 &&
              sizeof(decltype(static_cast<MeshoptDecode>(&meshopt_decodeIndexBuffer))) != 0 &&
              sizeof(decltype(static_cast<MeshoptDecode>(&meshopt_decodeIndexSequence))) != 0);

GameDracoShim dracoTable{};
MeshoptFunctions meshoptTable{};
WebpFunctions webpTable{};

}  // namespace

Status DracoDecoder(const GameDracoShim*& out) {
  out = &dracoTable;
  return Open(DecoderLibrary::kDraco, [](const os::SharedLibrary& library) -> std::string {
    std::string error;
    const GameDracoShim* (*entry)() = nullptr;
    if (!Find(library, kGameDracoShimEntry, entry, error)) return error;
    const GameDracoShim* shim = entry();
    if (shim == nullptr || shim->version != kGameDracoShimVersion) {
      return "the shim is of another version than the loader";
    }
    dracoTable = *shim;
    return {};
  });
}

Status MeshoptDecoder(const MeshoptFunctions*& out) {
  out = &meshoptTable;
  return Open(DecoderLibrary::kMeshopt, [](const os::SharedLibrary& library) -> std::string {
    std::string error;
    MeshoptFunctions& t = meshoptTable;
    if (!Find(library, "meshopt_decodeVertexBuffer", t.decodeVertexBuffer, error) ||
        !Find(library, "meshopt_decodeIndexBuffer", t.decodeIndexBuffer, error) ||
        !Find(library, "meshopt_decodeIndexSequence", t.decodeIndexSequence, error) ||
        !Find(library, "meshopt_decodeFilterOct", t.decodeFilterOct, error) ||
        !Find(library, "meshopt_decodeFilterQuat", t.decodeFilterQuat, error) ||
        !Find(library, "meshopt_decodeFilterExp", t.decodeFilterExp, error)) {
      return error;
    }
    return {};
  });
}

Status WebpDecoder(const WebpFunctions*& out) {
  out = &webpTable;
  return Open(DecoderLibrary::kWebp, [](const os::SharedLibrary& library) -> std::string {
    std::string error;
    WebpFunctions& t = webpTable;
    if (!Find(library, "WebPInitDecoderConfigInternal", t.initDecoderConfig, error) ||
        !Find(library, "WebPGetFeaturesInternal", t.getFeatures, error) ||
        !Find(library, "WebPDecode", t.decode, error) ||
        !Find(library, "WebPFreeDecBuffer", t.freeDecBuffer, error) ||
        !Find(library, "WebPGetInfo", t.getInfo, error)) {
      return error;
    }
    return {};
  });
}

void UseDecoderLibraryNameForTest(DecoderLibrary library, const char* name) {
  Slot& slot = SlotOf(library);
  const std::lock_guard<std::mutex> hold(slot.lock);
  slot.name = name;
  slot.tried = false;  // the library already open stays mapped; its table is read again
  slot.status = Success();
}

}  // namespace game::detail
