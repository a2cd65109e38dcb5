# The two commands a user needs: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= 2
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

.PHONY: all deps configure build test run clean format bench fuzz sanitize load-long soak install package

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The unit, replay and window tests, then the short load and fault tests
# against the real program.
test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	TAVERO_BUILD_DIR="$(abspath $(BUILD_DIR))" tests/load/run-short

# Installs under PREFIX (/usr/local unless given): make install PREFIX=/opt/tavero
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, in $(BUILD_DIR): tavero_<version>_<arch>.deb
package: build
	cd $(BUILD_DIR) && cpack -G DEB

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "tavero: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset); use the headless renderer $(BUILD_DIR)/tavero-render instead."; \
		exit 1; \
	fi
	$(BUILD_DIR)/tavero $(ARGS)

# Performance figures, fuzzing for longer, and the sanitizer runs.
bench: deps
	scripts/bench

fuzz: deps
	scripts/fuzz $(or $(FUZZ_SECONDS),600)

sanitize: deps
	scripts/sanitize

# The long load and fault tests (100 MB per command set, 1,000 cycles).
load-long: build
	TAVERO_BUILD_DIR="$(abspath $(BUILD_DIR))" tests/load/run-long

# A shop's day compressed: HOURS of a busy till (12) in MINUTES (30 for 12
# hours); the table and plot go to $(BUILD_DIR)/soak/.
HOURS ?= 12
soak: build
	TAVERO_BUILD_DIR="$(abspath $(BUILD_DIR))" tests/soak/run-soak "$(HOURS)" "$(MINUTES)"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
