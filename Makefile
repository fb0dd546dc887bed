# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
DEMO_INSTALLER = $(BUILD)/demo-installer
PREFIX ?= /usr/local
# ON makes every warning an error, as CI builds (.ci/run); a user's build
# keeps going past a warning that a newer compiler brings.
WARNINGS_AS_ERRORS ?= OFF
WERROR = -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WARNINGS_AS_ERRORS)
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(WERROR)

.PHONY: all deps deps-test deps-fuzz deps-lint deps-deb deps-deb-lint deps-cross build build-tests install deb deb-lint \
	demo demo-installer screens test test-asan lint bench fuzz fuzz-run clean

all: build

# What building and the demo need; the tests need more (install-deps.sh).
deps:
	@./scripts/install-deps.sh build

deps-test:
	@./scripts/install-deps.sh test

deps-fuzz:
	@./scripts/install-deps.sh fuzz

deps-lint:
	@./scripts/install-deps.sh lint

deps-deb:
	@./scripts/install-deps.sh deb

deps-deb-lint:
	@./scripts/install-deps.sh deb-lint

# The aarch64 stub's cross compiler and qemu-user for its tests; the build
# makes that stub wherever they are, and says how to get them where not.
deps-cross:
	@./scripts/install-deps.sh cross

$(BUILD)/build.ninja: | deps
	$(CONFIGURE)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# A build made before GoogleTest was there has no tests: configured again,
# it finds it.
build-tests: deps-test
	$(CONFIGURE) -DZENDRAK_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# zendrak in $(PREFIX)/bin, the stubs in $(PREFIX)/lib/zendrak/MACHINE (x86_64,
# and aarch64 where the cross compiler is installed), manual pages, bash
# completion, the demo's sources; DESTDIR is honoured.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same files under /usr, in $(BUILD).
deb: deps-deb build
	cd $(BUILD) && cpack -G DEB

# Debian's lintian on that package: an error or a warning fails. What it
# reports and is meant so is in packaging/lintian-overrides (docs/tool.md).
deb-lint: deps-deb-lint deb
	lintian --allow-root --fail-on error,warning --display-info $(BUILD)/zendrak_*_amd64.deb

demo-installer: build
	$(BUILD)/zendrak build examples/demo/demo.zds -o $(DEMO_INSTALLER)

# Esc is a way to leave the demo (the installer's exit status 2), not a
# failure of make.
demo: demo-installer
	cd examples/demo && { ../../$(DEMO_INSTALLER) || [ $$? -eq 2 ]; }

# The demo's screens in docs/screens/, shown by the README.
screens: build
	./scripts/demo-screens.sh $(BUILD)/zendrak docs/screens

test: build-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps-test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) -DZENDRAK_SANITIZE=ON -DZENDRAK_BENCH=OFF -DZENDRAK_TESTS=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Formatting (.clang-format) and clang-tidy's checks (.clang-tidy).
lint: build-tests deps-lint
	./scripts/lint.sh $(BUILD)

bench: deps-test build
	cmake --build $(BUILD) -j $(JOBS) --target $$(cd bench && ls *_bench.cc | sed 's/\.cc$$//') zendrak-stub-unverified zendrak-stub-mapped zendrak-stub-nolog
	./bench/run-all.sh $(BUILD)

# The libFuzzer targets alone: the rest of that build (the tests, the
# stubs) is built and run by test-asan already.
FUZZ_TARGETS = $(basename $(notdir $(wildcard tests/fuzz/*_fuzzer.cc)))
fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) -DZENDRAK_FUZZ=ON -DZENDRAK_SANITIZE=ON -DZENDRAK_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

# Every fuzz target for FUZZ_SECONDS from its saved inputs; fails on a crash.
# 12 s each keeps CI's fuzz run near 3 minutes for its 14 targets
# (docs/testing.md); more for a real hunt, as in FUZZ_SECONDS=180.
FUZZ_SECONDS ?= 12
fuzz-run: fuzz
	./scripts/fuzz-run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
