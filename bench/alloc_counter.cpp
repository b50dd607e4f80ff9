// Preloaded into a benchmark run: counts the heap allocations made on the process's main thread
// and writes the counts when the process ends.
// - every C++ operator new on the main thread (the demo and the library are C++; so is LLVM,
//   which lavapipe runs on the main thread only while it compiles);
// - every malloc, calloc, realloc and aligned allocation called straight from the program's own
//   executable (the demo and the statically linked library), which C code in the driver never is.
#include <link.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points: a replacement malloc reaches the real one through them
// without dlsym, which itself allocates.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* memory);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::atomic<unsigned long long> g_newCalls{0};
std::atomic<unsigned long long> g_programMallocCalls{0};

// The executable's code segments, found once at load.
struct Range {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};
Range g_programCode[4];
int g_programCodeCount = 0;

int FindProgramCode(dl_phdr_info* info, std::size_t, void*) {
  // The first object reported is the executable itself.
  for (int i = 0; i < info->dlpi_phnum && g_programCodeCount < 4; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    g_programCode[g_programCodeCount++] = {begin, begin + header.p_memsz};
  }
  return 1;
}

bool OnMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

bool FromProgram(const void* caller) {
  const auto address = reinterpret_cast<std::uintptr_t>(caller);
  for (int i = 0; i < g_programCodeCount; ++i) {
    if (address >= g_programCode[i].begin && address < g_programCode[i].end) return true;
  }
  return false;
}

void CountMalloc(const void* caller) {
  if (FromProgram(caller) && OnMainThread()) {
    g_programMallocCalls.fetch_add(1, std::memory_order_relaxed);
  }
}

void* New(std::size_t size) {
  if (OnMainThread()) g_newCalls.fetch_add(1, std::memory_order_relaxed);
  void* memory = __libc_malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* NewAligned(std::size_t size, std::align_val_t alignment) {
  if (OnMainThread()) g_newCalls.fetch_add(1, std::memory_order_relaxed);
  std::size_t align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*)) align = sizeof(void*);
  void* memory = __libc_memalign(align, size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

struct Reporter {
  Reporter() { dl_iterate_phdr(FindProgramCode, nullptr); }
  ~Reporter() {
    const char* path = std::getenv("ALLOC_COUNTER_OUT");
    if (path == nullptr) return;
    if (std::FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%llu %llu\n", g_newCalls.load(), g_programMallocCalls.load());
      std::fclose(file);
    }
  }
} g_reporter;

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  CountMalloc(__builtin_return_address(0));
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  CountMalloc(__builtin_return_address(0));
  return __libc_calloc(count, size);
}
void* realloc(void* memory, std::size_t size) {
  CountMalloc(__builtin_return_address(0));
  return __libc_realloc(memory, size);
}
int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
  CountMalloc(__builtin_return_address(0));
  *memory = __libc_memalign(alignment, size);
  return *memory == nullptr ? ENOMEM : 0;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  CountMalloc(__builtin_return_address(0));
  return __libc_memalign(alignment, size);
}
void free(void* memory) { __libc_free(memory); }
}

void* operator new(std::size_t size) { return New(size); }
void* operator new[](std::size_t size) { return New(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return New(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return New(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return NewAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return NewAligned(size, alignment);
}
void operator delete(void* memory) noexcept { __libc_free(memory); }
void operator delete[](void* memory) noexcept { __libc_free(memory); }
void operator delete(void* memory, std::size_t) noexcept { __libc_free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { __libc_free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { __libc_free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { __libc_free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { __libc_free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  __libc_free(memory);
}
