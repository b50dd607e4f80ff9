# The project's commands. "make run" builds and runs the demo; "make test" builds with warnings
# as errors and runs the whole test suite; "make lint" checks formatting and runs clang-tidy.
NPROC := $(shell nproc)

.PHONY: all deps run test lint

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
