# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build page run test test-backend test-page test-e2e test-fuzz bench sanitize fuzz package clean

all: build

deps:
	@scripts/install-deps

# The page is built first because the shell embeds dist/.
page:
	@if [ -f frontend/package.json ]; then scripts/build-page; fi

build: page
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: deps build
	@$(BUILD_DIR)/bin/pellora

test: deps build
	@$(MAKE) --no-print-directory test-backend test-page test-e2e test-fuzz

test-backend:
	@cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) -LE e2e

test-page:
	@if [ -f frontend/package.json ]; then cd frontend && npm test --silent; fi

test-e2e:
	@cd $(BUILD_DIR) && ctest --output-on-failure -L e2e --no-tests=ignore

# Each fuzz target briefly, from its committed corpus (clang build in build-fuzz).
FUZZ_TEST_SECONDS ?= 5
test-fuzz:
	@scripts/fuzz $(FUZZ_TEST_SECONDS)

bench: deps build
	@scripts/bench

# The Debian package, in $(BUILD_DIR): apt-get install ./$(BUILD_DIR)/pellora_*.deb
package: deps build
	@cd $(BUILD_DIR) && cpack -G DEB

# Backend tests under AddressSanitizer and UBSan.
sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j$(JOBS) -LE e2e

# Each fuzz target for FUZZ_SECONDS under ASan + UBSan.
FUZZ_SECONDS ?= 60
fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz dist
