# Thin wrapper over CMake presets.
PRESET ?= default
BUILD_DIR = build/$(PRESET)

.PHONY: deps configure build run run-terminal replay screenshots package test test-asan test-tsan bench tidy format clean

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

run: build
	./scripts/run-sandbox-demo $(BUILD_DIR) window

run-terminal: build
	./scripts/run-sandbox-demo $(BUILD_DIR) terminal

replay: build
	./scripts/run-sandbox-demo $(BUILD_DIR) replay

screenshots: build
	./scripts/screenshots $(BUILD_DIR)

# The Debian package, in $(BUILD_DIR) (zelmoro_<version>_<arch>.deb).
package: build
	cd $(BUILD_DIR) && cpack

test: build
	ctest --preset $(PRESET) -j2

# The sanitizer suites, kept out of `make test` for their time.
test-asan:
	$(MAKE) test PRESET=asan

test-tsan:
	$(MAKE) test PRESET=tsan

bench: build
	./scripts/run-benchmarks $(BUILD_DIR)

tidy: configure
	run-clang-tidy -p $(BUILD_DIR) -quiet 'src/.*'

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
