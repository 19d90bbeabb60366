# The two commands a newcomer needs; each installs what is missing, configures and builds.
#   make run    start Quillary (make run ARGS="photo.jpg report.pdf" opens those files)
#   make test   build and run every test
#   make package   the Debian package, build/quillary_<version>-1_<arch>.deb

BUILD ?= build
ARGS ?=
CMAKE_FLAGS ?=

.PHONY: run test build package deps format clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: build
	$(BUILD)/bin/quillary $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --parallel $$(nproc)

package: build
	cmake --build $(BUILD) --target package

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
