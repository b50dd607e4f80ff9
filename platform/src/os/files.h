// Files as the library opens them: regular files only, never waiting on a FIFO, links refused
// where they could lead a write elsewhere, and each failure with the system's own cause.
// Portable interface; the POSIX implementation is posix/files.cpp.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace game::os {

// An open file (a descriptor on POSIX); not open when handle < 0.
struct File {
  std::intptr_t handle = -1;
};

// Why an open or a write failed. cause is the system's own text (static storage), or the
// kind of entry that stood in the way.
enum class FileProblem { kNone, kNotFound, kSymbolicLink, kNotRegular, kUnreadable, kOther };
struct FileFailure {
  FileProblem problem = FileProblem::kNone;
  const char* cause = "";
};

// Opens path for reading without waiting (a FIFO's open would wait for a writer) and checks that
// it is a regular file; links are followed. True with out and size set; false with failure:
// kNotFound (no such file, or a folder on the way missing), kNotRegular (cause: "a directory",
// "a FIFO", "a socket", "a device", "not a plain file") or kUnreadable.
bool OpenRegularFileToRead(const char* path, File& out, std::uint64_t& size, FileFailure& failure);

// Reads exactly size bytes from the current position; false on a failure or an early end.
bool ReadExactly(File file, void* bytes, std::size_t size);

// Opens name for appending, made when missing (mode 0644), never through a symbolic link
// (kSymbolicLink) and only when it is a regular file (kNotRegular), without waiting on a FIFO.
bool OpenRegularFileToAppend(const char* name, File& out, FileFailure& failure);

// Shares an appended file between processes: with truncate, the file is emptied first when no
// other process holds it; then a shared hold, waited for a little at most (never for ever).
// Closing the file gives the hold up.
void ShareAppendedFile(File file, bool truncate);

// Writes all of bytes, again after an interruption; false (with failure's cause) when the system
// writes no more (a full disk, a file size limit).
bool WriteAll(File file, const void* bytes, std::size_t size, FileFailure* failure = nullptr);

// Writes format with args, unbuffered (a line too long for the caller's buffer).
void WriteFormatted(File file, const char* format, va_list args);

// Closes file (no-op when not open); false with failure's cause when the close reports an
// earlier write's failure.
bool CloseFile(File& file, FileFailure* failure = nullptr);

// The system's text for "out of memory", for a writer whose encoder failed.
const char* OutOfMemoryText();

// A file written under a temporary name beside its final one (".NAME.<process>.partial" in the
// same folder) and renamed into place when whole, so that no cut-off file is ever seen under the
// final name, even when the run is killed midway. Never written through a symbolic link, never
// inherited by a child. Fixed storage: nothing is allocated.
struct FileReplacement {
  File file;
  FileFailure failure;  // the first failure; later writes are dropped
  char partial[1280] = {};
  char path[1280] = {};
};

// Starts writing folder/name; false with failure (kSymbolicLink: a link is in the final name's
// place or the temporary one's).
bool BeginFileReplacement(const char* folder, const char* name, FileReplacement& out);
void WriteToReplacement(FileReplacement& out, const void* bytes, std::size_t size);
// Marks the replacement failed (cause kept unless one is already there).
void FailReplacement(FileReplacement& out, const char* cause);
// Closes and renames into place; on any failure the temporary file is removed and false comes
// back with out.failure set.
bool FinishFileReplacement(FileReplacement& out);

// Whether anything is at path (a link counts, wherever it leads).
bool PathExists(const char* path);

// Whether path leads to an entry (links followed); false with the system's cause.
bool PathResolves(const char* path, const char** cause);

// path with every link and "." or ".." resolved, into resolved; false when it does not exist.
bool RealPath(const std::string& path, std::string& resolved);

}  // namespace game::os
