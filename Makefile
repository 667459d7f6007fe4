# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make run` and `make test`.
# Every build goes through a CMake preset; BUILD_DIR moves all of them
# (the sanitizer and fuzzing builds sit beside it as $(BUILD_DIR)-sanitize,
# $(BUILD_DIR)-tsan and $(BUILD_DIR)-fuzz). A plain build holds the program
# alone; test, bench and build-test add the tests to it, and it keeps them.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
export BUILD_DIR

.PHONY: all deps deps-test configure configure-test build build-test page run test test-backend \
        test-page test-e2e test-fuzz check-format format pot bench sanitize tsan fuzz package clean

all: build

# What building and running need; deps-test adds what only the tests,
# benchmarks, sanitizers and fuzzing need (the tests' own Deno comes with the tests).
deps:
	@scripts/install-deps

deps-test:
	@scripts/install-deps --test

# The page is built first because the shell embeds dist/.
page:
	@scripts/build-page

configure:
	@cmake --preset default -B $(BUILD_DIR) >/dev/null

configure-test:
	@cmake --preset test -B $(BUILD_DIR) >/dev/null

build: page configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

build-test: page configure-test
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: deps build
	@$(BUILD_DIR)/bin/pellora

test: deps-test build-test
	@$(MAKE) --no-print-directory check-format test-backend test-page test-e2e test-fuzz

test-backend:
	@cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS) -LE e2e

test-page:
	@cd frontend && npm test --silent

# Two at a time: each starts its own X server, bus and home; those that
# share something more say so with RESOURCE_LOCK or RUN_SERIAL.
E2E_JOBS ?= 2
test-e2e:
	@cd $(BUILD_DIR) && ctest --output-on-failure -L e2e -j$(E2E_JOBS) --no-tests=ignore

# Each fuzz target briefly, from its committed corpus (clang build in $(BUILD_DIR)-fuzz).
FUZZ_TEST_SECONDS ?= 5
test-fuzz:
	@scripts/fuzz $(FUZZ_TEST_SECONDS)

# Fails with the list of files whose formatting the tools would change, and
# when po/pellora.pot no longer holds exactly the texts of the sources.
check-format:
	@scripts/format --check
	@scripts/licence-headers --check
	@scripts/update-pot --check

format:
	@scripts/format

# The translation template, po/pellora.pot, from every file po/POTFILES lists.
pot:
	@scripts/update-pot

bench: deps-test build-test
	@scripts/bench

# The Debian package, in $(BUILD_DIR): apt-get install ./$(BUILD_DIR)/pellora_*.deb
package: deps build
	@cd $(BUILD_DIR) && cpack -G DEB

# Backend tests under AddressSanitizer and UBSan.
sanitize: deps-test page
	@cmake --preset sanitize -B $(BUILD_DIR)-sanitize >/dev/null
	@cmake --build $(BUILD_DIR)-sanitize -j$(JOBS)
	@cd $(BUILD_DIR)-sanitize && ctest --output-on-failure -j$(JOBS) -LE e2e

# The tests of the downloads, the queue and the engine (label threads) under
# ThreadSanitizer, without the shell. The thread count test is left out: the
# sanitizer runs a thread of its own in the process.
TSAN_TARGETS = download_control_test download_engine_test dispatcher_test controls_real_test
tsan: deps-test
	@cmake --preset tsan -B $(BUILD_DIR)-tsan >/dev/null
	@cmake --build $(BUILD_DIR)-tsan -j$(JOBS) --target $(TSAN_TARGETS)
	@cd $(BUILD_DIR)-tsan && TSAN_OPTIONS="second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest --output-on-failure -j$(JOBS) -L threads -E '^Engine\.EachRunningDownloadIsOneThread$$'

# Each fuzz target for FUZZ_SECONDS under ASan + UBSan.
FUZZ_SECONDS ?= 60
fuzz: deps-test
	@scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-sanitize $(BUILD_DIR)-tsan $(BUILD_DIR)-fuzz dist
