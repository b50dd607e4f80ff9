# The project's commands. "make run" builds and runs the demo; "make test" builds with warnings
# as errors and runs the whole test suite; "make lint" checks formatting and runs clang-tidy.
# "make test-asan" runs the suite again under the address and undefined-behaviour sanitizers,
# "make fuzz" runs the loader fuzzers, "make soak" a 100,000-frame headless run of the demo.
NPROC := $(shell nproc)

.PHONY: all deps run test lint test-asan fuzz soak

all: test

deps:
	@scripts/install-deps.sh

run: deps
	cmake --preset default
	cmake --build --preset default -j $(NPROC)
	@scripts/run-demo.sh

test: deps
	cmake --preset ci
	cmake --build --preset ci -j $(NPROC)
	ctest --preset ci -j $(NPROC)

lint: deps
	@scripts/lint.sh

# The sanitizer variant. Options:
#  detect_leaks=1                   the leak check at exit (LeakSanitizer), made explicit;
#  abort_on_error=1                 a finding aborts, so a program the tests spawn (the demo in
#                                   the end-to-end runs) fails its test through its exit status;
#  check_initialization_order=1 and strict_init_order=1
#                                   static constructors that read another file's globals;
#  detect_stack_use_after_return=1  pointers to a returned function's locals.
# No ODR or link-order option is needed: lavapipe and LLVM are not instrumented, and ASan's
# runtime comes first in every program of this build. LSAN_OPTIONS names the suppression file,
# which holds only the system libraries' own leaks (each entry says why); UBSan findings abort
# already (-fno-sanitize-recover) and print their stack.
# Excluded: NoDisplayFailsAtOnceWithoutOpeningDataFiles runs the program under strace, and
# LeakSanitizer cannot run under ptrace (it exits with 1); the normal build runs that test.
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_EXCLUDE := NoDisplayFailsAtOnceWithoutOpeningDataFiles

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(NPROC)
	$(ASAN_ENV) ctest --preset asan -j $(NPROC) -E '$(ASAN_EXCLUDE)'

# The loader fuzzers, FUZZ_SECONDS each; any finding fails (and is kept as a regression case).
FUZZ_SECONDS ?= 60

fuzz: deps
	fuzz/run.sh $(FUZZ_SECONDS)

# 100,000 headless frames of the real demo: resident memory, validation messages, the last
# frame against the CPU lighting reference. Not part of "make test" (it takes minutes).
SOAK_FRAMES ?= 100000

soak: deps
	cmake --preset default
	cmake --build --preset default -j $(NPROC)
	soak/soak.sh build $(SOAK_FRAMES)

# The benchmarks (bench/README.md): a release-with-debug-info build of its own, then interleaved
# runs of the demo against vkcube on the same driver; prints the table and writes
# bench/results.md. Not part of "make test". BENCH_ARGS passes options (--quick, --pairs N).
BENCH_ARGS ?=

.PHONY: bench
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-bench -j $(NPROC)
	python3 bench/run_bench.py build-bench $(BENCH_ARGS)

# docs/models.png: every sample model of ../shared/corpus/models as model-viewer draws it, beside
# its Khronos screenshot (needs ImageMagick; see scripts/make-contact-sheet.sh).
.PHONY: contact-sheet
contact-sheet: deps
	cmake --preset default
	cmake --build --preset default -j $(NPROC)
	scripts/make-contact-sheet.sh build/run/model-viewer
