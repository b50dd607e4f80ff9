// Process and X server helpers for the end-to-end tests: each test starts its own Xvfb, runs the
// program under test in a fresh working folder and drives it with X tools, all time-bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "test_files.h"

namespace game::e2e {

struct Options {
  std::string program;                 // the executable under test
  std::string tool;                    // x11_tool.py
  std::string dataDir;                 // files linked into each working folder (may be empty)
  std::vector<std::string> dataFiles;  // names the program reads; none may be opened early
};
Options& TestOptions();

// Reads --program=, --tool=, --data-dir= and --data-files=a,b,... into *options (after gtest has
// taken its own arguments). false, with a message on standard error, for any other argument.
bool ParseOptions(int argc, char** argv, Options* options);

double Now();  // seconds, monotonic

struct SpawnSpec {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> setEnv;
  std::vector<std::string> unsetEnv;
  std::string workDir;
  std::string stdoutPath;  // empty: /dev/null
  std::string stderrPath;  // empty: /dev/null
};

class Process {
 public:
  Process() = default;
  explicit Process(const SpawnSpec& spec);  // spawns at once; pid() < 0 on failure
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();  // kills a still-running child

  pid_t pid() const { return pid_; }
  // Waits up to seconds for the exit. true with the exit code (or 128 + signal) when it exited.
  bool WaitFor(double seconds, int* exitCode);
  bool Running();
  void Kill(int signal);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exitCode_ = -1;
};

// Runs a helper to completion within seconds. Its exit code (or -1 on timeout), stdout in *out.
int RunTool(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& setEnv, double seconds,
            std::string* out);

class Xvfb {
 public:
  // -displayfd picks a free display; -noreset; a 24-bit screen unless told otherwise.
  bool Start(int depth = 24);
  void Stop();
  // Kills the server abruptly (SIGKILL, as a crash would) but keeps its display number taken
  // until Stop(): its lock file is left holding this process's pid, so no other server on the
  // machine takes the number while clients of the dead one still wind down (holding their
  // single-instance locks for it). false when it was not running.
  bool Kill();
  ~Xvfb() { Stop(); }
  const std::string& display() const { return display_; }
  pid_t pid() const { return serverPid_; }  // the server's process, while it runs

 private:
  pid_t serverPid_ = -1;
  std::string display_;
  std::string keptLockFile_;  // after Kill()
};

using test::MakeTempDir;
using test::ReadFile;
bool FileExists(const std::string& path);

}  // namespace game::e2e
