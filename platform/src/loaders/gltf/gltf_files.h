// File access for one model: only regular files inside the model's own folder, each under a size
// cap. tinygltf opens a model's buffers and images through these callbacks, so a URI that is
// absolute, climbs out with "..", names a directory, a device or a FIFO never reaches open().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reasons.h"
#include "regular_file.h"

namespace tinygltf {
class TinyGLTF;
}

namespace game::detail {

// kNone when relative names a file below its folder: not empty, not absolute, no ".." component,
// no backslash (tinygltf treats it as a separator), no NUL.
Reason CheckRelativePath(const std::string& relative);

// A URI with its %XX escapes decoded, as tinygltf decodes it before asking for the file.
std::string PercentDecoded(const std::string& uri);

// The folder part of a model path: "" for "box.gltf", "models" for "models/box.gltf".
std::string FolderOf(const std::string& path);

// The file-system callbacks of one load. Remembers which names it refused, so that the loader
// can tell a refused path from a missing file.
class ModelFolderFiles {
 public:
  explicit ModelFolderFiles(std::string folder);

  // Installs the callbacks; the object must outlive every load through loader.
  void InstallInto(tinygltf::TinyGLTF& loader);

  // Reads relative (a URI as tinygltf decoded it) from the folder, with every check.
  Reason Read(const std::string& relative, std::vector<std::uint8_t>& out, std::string* detail);

  // Why a read of a name failed, kept for the log line (tinygltf's own message says only that
  // the file cannot be read, or once said "File not found" for a FIFO or a link out).
  struct ReadFailure {
    std::string relative;
    Reason reason = Reason::kNone;
    std::string detail;
  };
  const ReadFailure* FailureOf(const std::string& relative) const;  // null: not failed
  const std::vector<ReadFailure>& Failures() const { return failures_; }

  const std::string& Folder() const { return folder_; }
  const std::vector<std::string>& RefusedNames() const { return refused_; }
  bool WasRefused(const std::string& relative) const;
  int OpenCount() const { return openCount_; }  // files actually opened (tests)

  // Callback bodies; tinygltf hands full paths (folder joined with the URI). Exists is true for
  // any name inside the folder that something answers to, so that the read says why a FIFO, a
  // directory or a link out of the folder cannot be used.
  bool Exists(const std::string& fullPath);
  bool ReadWhole(std::vector<unsigned char>* out, std::string* error, const std::string& fullPath);

  // tinygltf reads an image file whole and hands it to the image callback, which would have to
  // copy it: tens of megabytes of fresh memory for a large texture. After this call every file
  // whose name (relative, percent-decoded) is not one of bufferNames (tinygltf reads no other
  // files than buffers and images) is read into a store of its own instead, and tinygltf gets one
  // placeholder byte; TakeDeferred hands the last such file over to the image callback.
  void DeferImagesBut(std::vector<std::string> bufferNames);
  // The file the last ReadWhole deferred, moved into out; false when it deferred none (a data
  // URI, a file that was not read, or no deferring).
  bool TakeDeferred(std::vector<std::uint8_t>& out);

 private:
  // The name relative to the folder when fullPath lies inside it, checked; otherwise false.
  bool Relative(const std::string& fullPath, std::string& relative);
  bool InsideFolder(const std::string& relative) const;
  Reason Failed(const std::string& relative, Reason reason, std::string detail);

  std::string folder_;
  std::string prefix_;      // folder_ with a trailing '/', or "" for the working directory
  std::string realFolder_;  // the folder with links resolved, for the containment check
  std::vector<std::string> refused_;
  std::vector<ReadFailure> failures_;
  int openCount_ = 0;
  bool deferImages_ = false;
  std::vector<std::string> bufferNames_;
  std::vector<std::uint8_t> deferred_;
  bool hasDeferred_ = false;
};

}  // namespace game::detail
