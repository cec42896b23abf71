# make run   builds the desktop program and starts it
# make test  builds everything (back-end tests with AddressSanitizer and
#            UndefinedBehaviorSanitizer) and runs every test, then the
#            end-to-end test (browser against the dev bridge) and the window
#            smoke test (the real program under a virtual display)
# make fuzz  builds the fuzz targets (clang, libFuzzer, sanitizers) and runs
#            each for FUZZ_SECONDS (default 600)
.PHONY: run test setup build-release build-asan build-fuzz fuzz bench

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
JOBS := $(shell nproc)
# Screenshots and other output of the end-to-end tests.
export QV_TEST_OUTPUT := $(CURDIR)/build/test-output/e2e
E2E_OUT := $(QV_TEST_OUTPUT)

setup:
	@scripts/setup

build-release: setup
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF >/dev/null
	@ninja -C build/release

build-asan: setup
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WINDOW=OFF >/dev/null
	@ninja -C build/asan

# The fuzz targets: a tree of their own, built by clang.
build-fuzz: setup
	@CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON -DQV_WINDOW=OFF -DQV_TESTS=OFF >/dev/null
	@ninja -C build/fuzz $$(ninja -C build/fuzz -t targets all | sed -n 's/^\(fuzz_[a-z_]*\): .*/\1/p')

FUZZ_SECONDS ?= 600
fuzz: build-fuzz
	scripts/fuzz $(FUZZ_SECONDS)

run: build-release
	./build/release/quorvatel

test: build-asan build-release build-fuzz
	cd build/asan && ctest --output-on-failure -j$(JOBS)
	scripts/fuzz 3
	cd frontend && npm test --silent
	@mkdir -p $(E2E_OUT)
	@for f in tests/e2e/*.mjs; do \
	  case $$f in */devbridge.mjs) continue;; esac; \
	  n=$$(basename $$f .mjs); echo "e2e: $$n"; \
	  node $$f build/asan/quorvatel-devserver $(E2E_OUT)/$$n.png || exit 1; \
	done
	cd frontend && QV_DEVSERVER=$(CURDIR)/build/asan/quorvatel-devserver npm run e2e --silent
	tests/shell/smoke.sh build/release/quorvatel build/release/smoke

# Benchmarks: built in the release tree, not run by make test.
bench: build-release
	@echo "benchmarks are in build/release/bench/<area>/bench_<area>"
	@echo "crawls of the documentation site (see bench/README.md): build/release/bench/scraper/bench_scraper --benchmark_filter=DocSite"
