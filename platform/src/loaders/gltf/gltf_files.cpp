/*
 * Answers tinygltf's file requests for one model, checking each path against the model's folder.
 * InstallInto hooks the free callbacks to a ModelFolderFiles object, which they get back as user
 * data. A full path goes through Relative, which strips the folder and checks the name, and then
 * through Read, which checks what the name resolves to before opening it. Refused names and the
 * first failure of each name stay in the object for later messages. DeferImagesBut has to come
 * before the load, and TakeDeferred before the next ReadWhole, which drops what was deferred.
 */
#include "gltf_files.h"

#include <tiny_gltf.h>

#include <algorithm>

#include "files.h"
#include "model_loader.h"

namespace game::detail {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  // An empty prefix matches every text; that is how names pass when the model lies in the working
  // directory and prefix_ is "".
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// tinygltf hands paths through ExpandFilePath first; ours expands nothing (no "~", no variables).
std::string ExpandNothing(const std::string& path, void*) { return path; }

bool ExistsCallback(const std::string& path, void* user) {
  return static_cast<ModelFolderFiles*>(user)->Exists(path);
}

bool ReadCallback(std::vector<unsigned char>* out, std::string* error, const std::string& path,
                  void* user) {
  return static_cast<ModelFolderFiles*>(user)->ReadWhole(out, error, path);
}

bool WriteRefused(std::string* error, const std::string&, const std::vector<unsigned char>&,
                  void*) {
  if (error != nullptr) *error = "the loader writes no files";
  return false;
}

}  // namespace

// Expects a name that is already percent-decoded: "%2e%2e/x" shows no ".." component until
// PercentDecoded has made it "../x".
Reason CheckRelativePath(const std::string& relative) {
  if (relative.empty() || relative.front() == '/') return Reason::kPathRefused;
  if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos) {
    return Reason::kPathRefused;
  }
  std::size_t start = 0;
  // Whole components are compared, so "a..b/c" passes while "a/../b" is refused at the component
  // from 2 to 4.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(start, end - start, "..") == 0) return Reason::kPathRefused;
    start = end + 1;
  }
  // A trailing '/' names a directory.
  if (relative.back() == '/') return Reason::kPathRefused;
  return Reason::kNone;
}

std::string PercentDecoded(const std::string& uri) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // An escape that is cut short or has a non-hex digit stays as written. In "a%20b" the digits
    // give 2 * 16 + 0 = 32, a space, and i skips them. The output is not decoded again, so "%252e"
    // ends as "%2e".
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  // The root keeps its slash, since "" would mean the working directory.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

ModelFolderFiles::ModelFolderFiles(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty()) prefix_ = folder_.back() == '/' ? folder_ : folder_ + "/";
  // A folder that cannot be resolved leaves realFolder_ empty, and InsideFolder then turns down
  // every name.
  if (!os::RealPath(folder_.empty() ? "." : folder_, realFolder_)) realFolder_.clear();
  // The closing slash makes the prefix test stop at a component: "/models/" does not match
  // "/models2/a.bin".
  if (!realFolder_.empty() && realFolder_.back() != '/') realFolder_ += '/';
}

void ModelFolderFiles::InstallInto(tinygltf::TinyGLTF& loader) {
  tinygltf::FsCallbacks callbacks{};
  callbacks.FileExists = &ExistsCallback;
  callbacks.ExpandFilePath = &ExpandNothing;
  callbacks.ReadWholeFile = &ReadCallback;
  callbacks.WriteWholeFile = &WriteRefused;
  // The callbacks cast this pointer back, so the object must also stay at the same address while
  // the loader is in use.
  callbacks.user_data = this;
  loader.SetFsCallbacks(callbacks);
}

bool ModelFolderFiles::WasRefused(const std::string& relative) const {
  return std::find(refused_.begin(), refused_.end(), relative) != refused_.end();
}

bool ModelFolderFiles::Relative(const std::string& fullPath, std::string& relative) {
  // tinygltf also tries each URI against "."; that second guess is outside the model's folder
  // unless the folder is the working directory, and is dropped quietly.
  if (!StartsWith(fullPath, prefix_)) return false;
  relative = fullPath.substr(prefix_.size());
  if (relative.empty()) return false;  // no name at all: nothing to refuse, nothing found
  if (CheckRelativePath(relative) != Reason::kNone) {
    // Exists and ReadWhole may both ask for the same name, so it is recorded once.
    if (!WasRefused(relative)) refused_.push_back(relative);
    return false;
  }
  return true;
}

bool ModelFolderFiles::InsideFolder(const std::string& relative) const {
  // Symbolic links inside the folder must not lead out of it either.
  std::string resolved;
  if (realFolder_.empty() || !os::RealPath(prefix_ + relative, resolved)) return false;
  return StartsWith(resolved, realFolder_);
}

bool ModelFolderFiles::Exists(const std::string& fullPath) {
  std::string relative;
  if (!Relative(fullPath, relative)) return false;
  return os::PathExists((prefix_ + relative).c_str());
}

// The pointer refers into failures_, so a later failed read can invalidate it; use it before
// reading on.
const ModelFolderFiles::ReadFailure* ModelFolderFiles::FailureOf(
    const std::string& relative) const {
  for (const ReadFailure& failure : failures_) {
    if (failure.relative == relative) return &failure;
  }
  return nullptr;
}

Reason ModelFolderFiles::Failed(const std::string& relative, Reason reason, std::string detail) {
  // The first failure of a name wins; the caller still gets the reason of the present attempt.
  if (FailureOf(relative) == nullptr) failures_.push_back({relative, reason, std::move(detail)});
  return reason;
}

Reason ModelFolderFiles::Read(const std::string& relative, std::vector<std::uint8_t>& out,
                              std::string* detail) {
  out.clear();
  // Checked here as well because Read can be called directly, without passing through Relative.
  if (CheckRelativePath(relative) != Reason::kNone) {
    if (!WasRefused(relative)) refused_.push_back(relative);
    return Failed(relative, Reason::kPathRefused, "");
  }
  const char* cause = "";
  // Must come before InsideFolder, which is also false for a path that does not resolve and would
  // turn a missing file into a refused one.
  if (!os::PathResolves((prefix_ + relative).c_str(), &cause)) {
    if (detail != nullptr) *detail = cause;
    // A link that leads nowhere is as missing as no file at all.
    return Failed(relative, Reason::kFileNotFound, cause);
  }
  if (!InsideFolder(relative)) {
    if (!WasRefused(relative)) refused_.push_back(relative);
    if (detail != nullptr) *detail = "a link that leads out of the model's folder";
    return Failed(relative, Reason::kPathRefused, "a link that leads out of the model's folder");
  }
  ++openCount_;
  std::string why;
  const Reason reason = ReadRegularFile(prefix_ + relative, kMaxModelFileBytes, out, &why);
  if (detail != nullptr) *detail = why;
  if (reason != Reason::kNone) return Failed(relative, reason, why);
  return reason;
}

bool ModelFolderFiles::ReadWhole(std::vector<unsigned char>* out, std::string* error,
                                 const std::string& fullPath) {
  // Whatever an earlier read deferred is dropped first, so a failed read cannot leave an older
  // file to be taken as its own. Swapping with a temporary releases the memory, which clear()
  // would keep.
  hasDeferred_ = false;
  std::vector<std::uint8_t>().swap(deferred_);
  std::string relative;
  if (out == nullptr || !Relative(fullPath, relative)) {
    if (error != nullptr) *error = ReasonText(Reason::kPathRefused);
    return false;
  }
  std::string detail;
  // Only names outside bufferNames_ are deferred; buffers have to reach tinygltf with their real
  // bytes.
  const bool defer = deferImages_ && std::find(bufferNames_.begin(), bufferNames_.end(),
                                               relative) == bufferNames_.end();
  const Reason reason = Read(relative, defer ? deferred_ : *out, &detail);
  if (reason != Reason::kNone) {
    if (error != nullptr) *error = std::string(ReasonText(reason)) + " " + detail;
    return false;
  }
  if (defer) {
    hasDeferred_ = true;
    // tinygltf goes on to the image callback only for a file that is not empty.
    out->assign(1, 0);
  }
  return true;
}

void ModelFolderFiles::DeferImagesBut(std::vector<std::string> bufferNames) {
  deferImages_ = true;
  bufferNames_ = std::move(bufferNames);
}

bool ModelFolderFiles::TakeDeferred(std::vector<std::uint8_t>& out) {
  if (!hasDeferred_) return false;
  hasDeferred_ = false;
  out.swap(deferred_);
  // After the swap deferred_ holds what out contained before; this frees it.
  std::vector<std::uint8_t>().swap(deferred_);
  return true;
}

}  // namespace game::detail
