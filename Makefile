# Thin wrapper over CMake presets.
PRESET ?= default
BUILD_DIR = build/$(PRESET)

.PHONY: deps configure build run run-terminal replay screenshots package test test-windows test-asan test-tsan bench tidy format clean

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

# The default tree's tests, then the Windows build's under Wine (the sanitizer trees skip it).
test: build
	ctest --preset $(PRESET) -j2
	if [ "$(PRESET)" = default ]; then ./scripts/test-windows; fi

# The Qt-free parts built for Windows (MinGW-w64) and their tests run under Wine.
test-windows:
	./scripts/test-windows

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
