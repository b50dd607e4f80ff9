/*
 * Opens, reads, appends to and replaces files through POSIX descriptors carried in File::handle,
 * where a negative handle counts as closed. The openers test the descriptor they have just opened,
 * so the entry checked is the entry used. A replacement runs in order from BeginFileReplacement
 * through WriteToReplacement to FinishFileReplacement: the bytes gather in a partial file beside
 * the target, the first failure stays in FileReplacement::failure, and the rename over the target
 * happens only when none was recorded.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace game::os {
namespace {

int Descriptor(File file) { return static_cast<int>(file.handle); }

const char* EntryKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a plain file";
}

FileFailure Failed(FileProblem problem, const char* cause) { return FileFailure{problem, cause}; }

}  // namespace

// On failure out stays reset and size is left untouched; on success the caller owns the descriptor
// and gives it back through CloseFile.
bool OpenRegularFileToRead(const char* path, File& out, std::uint64_t& size, FileFailure& failure) {
  out = File{};
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // ENOTDIR means a parent in the path is not a folder, as in "a.txt/b" where a.txt is a file,
    // so it counts as not found too.
    failure = Failed(
        error == ENOENT || error == ENOTDIR ? FileProblem::kNotFound : FileProblem::kUnreadable,
        std::strerror(error));
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = Failed(FileProblem::kUnreadable, "");
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    failure = Failed(FileProblem::kNotRegular, EntryKind(info.st_mode));
    ::close(fd);
    return false;
  }
  out.handle = fd;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// Loops because read may return fewer bytes than asked. A size of 0 succeeds without reading, and
// on failure the front of the buffer may already be overwritten.
bool ReadExactly(File file, void* bytes, std::size_t size) {
  auto* cursor = static_cast<std::uint8_t*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(Descriptor(file), cursor + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // a file that shrank while being read is as unreadable
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool OpenRegularFileToAppend(const char* name, File& out, FileFailure& failure) {
  out = File{};
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(name, flags, 0644);
  if (fd < 0) {
    const int error = errno;
    // With O_NOFOLLOW, open reports a symbolic link in the last path component as ELOOP.
    failure = Failed(error == ELOOP ? FileProblem::kSymbolicLink : FileProblem::kOther,
                     std::strerror(error));
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    failure = Failed(FileProblem::kNotRegular, "not a regular file");
    return false;
  }
  // Regular files never block; the flag only kept the open of a FIFO from waiting for a reader.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.handle = fd;
  return true;
}

// The shared lock marks the file as in use: while another process holds one, the non-blocking
// exclusive attempt fails, the truncation is skipped and its text survives. The lock belongs to
// the open descriptor and ends when that is closed.
void ShareAppendedFile(File file, bool truncate) {
  const int fd = Descriptor(file);
  // The exclusive hold lasts only from the open to the truncation, so another process's shared
  // one is waited for a little at most (and a stranger's hold is never waited out).
  if (truncate && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (::ftruncate(fd, 0) != 0) {
      // Appending is what is left.
    }
  }
  // 50 tries with 2 ms pauses give up after about 0.1 s, and the file is then used without the
  // shared lock.
  constexpr int kTries = 50;
  for (int i = 0; i < kTries; ++i) {
    // An error other than EWOULDBLOCK ends the wait as well, since trying again would not help.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    const timespec pause{0, 2000000};
    ::nanosleep(&pause, nullptr);
  }
}

// A short write moves the cursor and the loop sends the rest: if 60 of 100 bytes go out, the next
// call offers 40. A write that returns 0 sets no errno, so EIO stands in for it.
bool WriteAll(File file, const void* bytes, std::size_t size, FileFailure* failure) {
  const auto* cursor = static_cast<const std::uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t written = ::write(Descriptor(file), cursor, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (failure != nullptr) {
        *failure = Failed(FileProblem::kOther, std::strerror(written < 0 ? errno : EIO));
      }
      return false;
    }
    cursor += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void WriteFormatted(File file, const char* format, va_list args) {
  ::vdprintf(Descriptor(file), format, args);
}

// Closing an already closed File succeeds. The handle is forgotten even when close fails, because
// Linux has released the descriptor by then and a second close could hit one that another thread
// has just opened.
bool CloseFile(File& file, FileFailure* failure) {
  if (file.handle < 0) return true;
  const bool closed = ::close(Descriptor(file)) == 0;
  if (!closed && failure != nullptr) *failure = Failed(FileProblem::kOther, std::strerror(errno));
  file = File{};
  return closed;
}

const char* OutOfMemoryText() { return std::strerror(ENOMEM); }

bool BeginFileReplacement(const char* folder, const char* name, FileReplacement& out) {
  out.failure = FileFailure{};
  std::snprintf(out.path, sizeof out.path, "%s/%s", folder, name);
  struct stat existing {};
  // lstat looks at the link itself; the final rename would otherwise replace the link and leave
  // its target as it was.
  if (::lstat(out.path, &existing) == 0 && S_ISLNK(existing.st_mode)) {
    out.failure = Failed(FileProblem::kSymbolicLink, "a symbolic link is in its place");
    return false;
  }
  // The partial file sits in the target's folder so that the rename stays within one file system,
  // and the process id keeps two processes apart: folder "out", name "a.png" and process 42 give
  // "out/.a.png.42.partial".
  std::snprintf(out.partial, sizeof out.partial, "%s/.%s.%ld.partial", folder, name,
                static_cast<long>(::getpid()));
  const int fd = ::open(out.partial, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    out.failure = error == ELOOP
                      ? Failed(FileProblem::kSymbolicLink, "a symbolic link is in its place")
                      : Failed(FileProblem::kOther, std::strerror(error));
    return false;
  }
  out.file.handle = fd;
  return true;
}

// Does nothing once a failure is recorded, so callers can write piece after piece and look at the
// result only in FinishFileReplacement.
void WriteToReplacement(FileReplacement& out, const void* bytes, std::size_t size) {
  if (out.failure.problem != FileProblem::kNone) return;
  WriteAll(out.file, bytes, size, &out.failure);
}

// Lets the caller give up a replacement for a reason of its own; an earlier failure keeps its
// cause.
void FailReplacement(FileReplacement& out, const char* cause) {
  if (out.failure.problem == FileProblem::kNone) out.failure = Failed(FileProblem::kOther, cause);
}

bool FinishFileReplacement(FileReplacement& out) {
  FileFailure closing;
  // A close can report a delayed write error, so it has to come before the rename.
  if (!CloseFile(out.file, &closing) && out.failure.problem == FileProblem::kNone) {
    out.failure = closing;
  }
  if (out.failure.problem == FileProblem::kNone && ::rename(out.partial, out.path) != 0) {
    out.failure = Failed(FileProblem::kOther, std::strerror(errno));
  }
  if (out.failure.problem == FileProblem::kNone) return true;
  // A cut-off file must not pass for a whole one.
  ::unlink(out.partial);
  return false;
}

// Uses lstat, so a symbolic link whose target is gone still exists here, while PathResolves
// follows the link and fails.
bool PathExists(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0;
}

bool PathResolves(const char* path, const char** cause) {
  struct stat info {};
  if (::stat(path, &info) == 0) return true;
  if (cause != nullptr) *cause = std::strerror(errno);
  return false;
}

bool RealPath(const std::string& path, std::string& resolved) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return false;
  resolved = buffer;
  return true;
}

}  // namespace game::os
