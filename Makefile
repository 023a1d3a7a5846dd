# The two commands: `make run` and `make test`. Both install what is missing,
# configure once, and build incrementally in build/.

BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test run bench clean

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

clean:
	@rm -rf $(BUILD_DIR)
