/*
 * Starts child programs, waits for them against deadlines and cleans up after them, and runs a
 * private Xvfb server in the same way. SpawnChild does the fork and exec for both Process and
 * Xvfb; RunTool wraps a Process and collects its output through a temporary file. A Process owns
 * its child: destroying it or assigning over it kills a child not yet reaped. Xvfb::Start must
 * succeed before the display name means anything.
 */
#include "e2e_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace game::e2e {

Options& TestOptions() {
  static Options options;
  return options;
}

// Monotonic, so changes to the wall clock cannot stretch or cut a deadline. Only differences
// between readings have meaning.
double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

void SleepSeconds(double seconds) {
  timespec pause{};
  pause.tv_sec = static_cast<time_t>(seconds);
  pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
  nanosleep(&pause, nullptr);
}

// Death by a signal maps to 128 plus its number, as in a shell: SIGKILL (9) gives 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Returns the child's pid, or -1 if the fork failed. Failures in the child show only as exit
// codes: 126 for setup, 127 for exec. A keepFd of -1 keeps no extra descriptor.
pid_t SpawnChild(const SpawnSpec& spec, int keepFd) {
  std::vector<char*> argv;
  for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe work until exec, apart from setenv on its own copy.
  if (!spec.workDir.empty() && chdir(spec.workDir.c_str()) != 0) _exit(126);
  // Opened after the chdir, so a relative path is taken from workDir.
  int out = open(spec.stdoutPath.empty() ? "/dev/null" : spec.stdoutPath.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(spec.stderrPath.empty() ? "/dev/null" : spec.stderrPath.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0) _exit(126);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, STDIN_FILENO);
  // Everything else closes, so the program under test inherits no lock or pipe of ours.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) close(fd);
  }
  for (const std::string& name : spec.unsetEnv) unsetenv(name.c_str());
  // Runs after the unsetting, so a name in both lists ends up set.
  for (const auto& [name, value] : spec.setEnv) setenv(name.c_str(), value.c_str(), 1);
  setpgid(0, 0);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

Process::Process(const SpawnSpec& spec) { pid_ = SpawnChild(spec, -1); }

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), exitCode_(other.exitCode_) {
  // The moved-from object must forget the pid, or its destructor would kill the child now owned
  // here.
  other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !reaped_) Kill(SIGKILL);
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) Kill(SIGKILL);
}

// Polls about every 5 ms; with 0 seconds it checks exactly once. Once reaped, the stored code is
// returned without another waitpid. On a timeout exitCode is left untouched.
bool Process::WaitFor(double seconds, int* exitCode) {
  if (pid_ <= 0) return false;
  const double deadline = Now() + seconds;
  while (!reaped_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      exitCode_ = ExitCodeOf(status);
      break;
    }
    if (Now() >= deadline) return false;
    SleepSeconds(0.005);
  }
  if (exitCode != nullptr) *exitCode = exitCode_;
  return true;
}

bool Process::Running() { return pid_ > 0 && !WaitFor(0.0, nullptr); }

void Process::Kill(int signal) {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, signal);
  if (signal == SIGKILL || signal == SIGTERM) WaitFor(10.0, nullptr);
}

// Returns the tool's exit code, or -1 if it had to be killed at the time limit; `out` then still
// receives what it had written.
int RunTool(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& setEnv, double seconds,
            std::string* out) {
  char path[] = "/tmp/core-e2e-tool-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  SpawnSpec spec;
  spec.argv = argv;
  spec.setEnv = setEnv;
  spec.stdoutPath = path;
  Process tool(spec);
  int code = -1;
  if (!tool.WaitFor(seconds, &code)) {
    tool.Kill(SIGKILL);
    code = -1;
  }
  if (out != nullptr) *out = ReadFile(path);
  unlink(path);
  return code;
}

bool Xvfb::Start(int depth) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  SpawnSpec spec;
  spec.argv = {"Xvfb",     "-displayfd", std::to_string(fds[1]),
               "-noreset", "-nolisten",  "tcp",
               "-screen",  "0",          "1024x768x" + std::to_string(depth)};
  pid_t pid = SpawnChild(spec, fds[1]);
  // With our write end closed, a server that dies early gives end of file at once instead of using
  // up the 15 seconds.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  const double deadline = Now() + 15.0;
  while (Now() < deadline) {
    if (poll(&wait, 1, 100) > 0) {
      char buffer[32];
      ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<std::size_t>(got));
      if (number.find('\n') != std::string::npos) break;
    }
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  serverPid_ = pid;
  display_ = ":" + number;
  return true;
}

bool Xvfb::Kill() {
  if (serverPid_ <= 0) return false;
  // The X server's lock file format: the pid in ten columns and a newline. A server that finds
  // a live pid there leaves the number alone.
  const std::string lockFile = "/tmp/.X" + display_.substr(1) + "-lock";
  char pid[16];
  const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
  const int fd = open(lockFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) {
    // Done before the kill, so the display number never looks free in between. Only a fully
    // written file is remembered for Stop to delete.
    if (write(fd, pid, static_cast<std::size_t>(length)) == length) keptLockFile_ = lockFile;
    close(fd);
  }
  kill(serverPid_, SIGKILL);
  waitpid(serverPid_, nullptr, 0);
  serverPid_ = -1;
  return true;
}

// Also needed after Kill, when just the kept lock file remains to be removed.
void Xvfb::Stop() {
  if (!keptLockFile_.empty()) {
    unlink(keptLockFile_.c_str());
    keptLockFile_.clear();
  }
  if (serverPid_ <= 0) return;
  kill(serverPid_, SIGTERM);
  const double deadline = Now() + 5.0;
  while (waitpid(serverPid_, nullptr, WNOHANG) == 0) {
    if (Now() > deadline) {
      kill(serverPid_, SIGKILL);
      waitpid(serverPid_, nullptr, 0);
      break;
    }
    SleepSeconds(0.01);
  }
  serverPid_ = -1;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Stops at the first unknown argument, leaving earlier values in place. A repeated --program
// replaces the last one, while --data-files adds to the list.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&arg](const char* prefix) { return arg.substr(std::strlen(prefix)); };
    if (arg.rfind("--program=", 0) == 0) {
      options->program = value("--program=");
    } else if (arg.rfind("--tool=", 0) == 0) {
      options->tool = value("--tool=");
    } else if (arg.rfind("--data-dir=", 0) == 0) {
      options->dataDir = value("--data-dir=");
    } else if (arg.rfind("--data-files=", 0) == 0) {
      const std::string list = value("--data-files=");
      std::size_t start = 0;
      while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        // Empty names are dropped: "a,,b" yields a and b.
        if (!name.empty()) options->dataFiles.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace game::e2e
