# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
DEMO_INSTALLER = $(BUILD)/demo-installer

.PHONY: all deps build demo demo-installer screens test test-asan bench fuzz clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo-installer: build
	$(BUILD)/zendrak build examples/demo/demo.zds -o $(DEMO_INSTALLER)

demo: demo-installer
	cd examples/demo && ../../$(DEMO_INSTALLER)

# The demo's screens in docs/screens/, shown by the README.
screens: build
	./scripts/demo-screens.sh $(BUILD)/zendrak docs/screens

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENDRAK_SANITIZE=ON -DZENDRAK_BENCH=OFF

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target $$(cd bench && ls *_bench.cc | sed 's/\.cc$$//')
	./bench/run-all.sh $(BUILD)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENDRAK_FUZZ=ON -DZENDRAK_SANITIZE=ON -DZENDRAK_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
