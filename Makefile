# The two commands: `make run` and `make test`. Both install what is missing,
# configure once, and build incrementally in build/.

BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test run bench sanitize tsan clean

all: build

setup:
	@scripts/setup

$(BUILD_DIR)/build.ninja:
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD_DIR)/build.ninja

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Tests that open windows get a virtual display of their own, so the suite
# runs the same on a desktop, a server and in CI.
test: build
	@xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
		ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	@$(BUILD_DIR)/velmor

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target velmor_benchmarks
	@for b in $(BUILD_DIR)/bench/velmor_*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" || exit 1; done

# The whole suite under sanitizers, each in a build folder of its own that
# compiles everything again (JUCE included), so neither is part of `make test`.
# The suppression files answer reports inside JUCE and system libraries,
# each line with its reason.
SAN_DIR := $(CURDIR)/tests/sanitizers
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp"

sanitize: setup
	@cmake -S . -B build-sanitize -G Ninja -DVELMOR_SANITIZE=address,undefined $(CMAKE_FLAGS)
	@cmake --build build-sanitize -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0 \
	 LSAN_OPTIONS=suppressions=$(SAN_DIR)/lsan.supp:print_suppressions=0 \
	 UBSAN_OPTIONS=suppressions=$(SAN_DIR)/ubsan.supp:print_stacktrace=1:print_suppressions=0 \
		$(XVFB) ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

tsan: setup
	@cmake -S . -B build-tsan -G Ninja -DVELMOR_SANITIZE=thread $(CMAKE_FLAGS)
	@cmake --build build-tsan -j $(JOBS)
	@TSAN_OPTIONS=suppressions=$(SAN_DIR)/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0 \
		$(XVFB) ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

clean:
	@rm -rf $(BUILD_DIR)
