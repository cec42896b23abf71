# make run   builds the desktop program and starts it
# make test  builds the sanitizer tree (back-end tests, dev bridge and window,
#            with AddressSanitizer and UndefinedBehaviorSanitizer) and the fuzz
#            targets, and runs every test, then the end-to-end tests (browser
#            against the dev bridge, several at a time) and the window smoke
#            test (the real program under a virtual display)
# make fuzz  builds the fuzz targets (clang, libFuzzer, sanitizers) and runs
#            each for FUZZ_SECONDS (default 600)
.PHONY: run test setup configure-release build-release build-asan build-fuzz fuzz bench

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
JOBS := $(shell nproc)
# The back-end tests wait on loopback servers, browsers and timers for much
# of their time, so twice as many run at once as there are cores; each
# end-to-end script keeps a browser busy, so one more than the cores.
TEST_JOBS := $(shell echo $$(( $$(nproc) * 2 )))
E2E_JOBS := $(shell echo $$(( $$(nproc) + 1 )))
# A 32 MB quarantine of freed blocks in place of 256: the hostile-site tests
# free blocks of hundreds of megabytes, and cycling them through the larger
# quarantine cost a fifth of the sanitizer tree's test time in page faults.
export ASAN_OPTIONS ?= quarantine_size_mb=32
# Screenshots and other output of the end-to-end tests.
export QV_TEST_OUTPUT := $(CURDIR)/build/test-output/e2e
E2E_OUT := $(QV_TEST_OUTPUT)

setup:
	@scripts/setup

configure-release: setup
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF >/dev/null

# The release tree's everything: the program, the dev bridge and the benchmarks.
build-release: configure-release
	@ninja -C build/release

build-asan: setup
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_WINDOW=ON >/dev/null
	@ninja -C build/asan

# The fuzz targets: a tree of their own, built by clang.
build-fuzz: setup
	@CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON -DQV_WINDOW=OFF -DQV_TESTS=OFF >/dev/null
	@ninja -C build/fuzz $$(ninja -C build/fuzz -t targets all | sed -n 's/^\(fuzz_[a-z_]*\): .*/\1/p')

FUZZ_SECONDS ?= 600
fuzz: build-fuzz
	scripts/fuzz $(FUZZ_SECONDS)

# Only the program: the benchmarks are for make bench.
run: configure-release
	@ninja -C build/release quorvatel
	./build/release/quorvatel

# The release tree is for make run and make bench; the tests run the
# sanitizer tree's programs, the window among them.
# Every back-end test, end-to-end script and the window smoke test runs under
# scripts/offline (CTest and scripts/e2e wrap each of theirs): only loopback,
# and a test fails if anything it started asked the resolver for a host off
# the machine.
test: build-asan build-fuzz
	cd build/asan && ctest --output-on-failure -j$(TEST_JOBS)
	scripts/fuzz 3
	cd frontend && npm test --silent
	scripts/e2e build/asan/quorvatel-devserver $(E2E_OUT) $(E2E_JOBS)
	ASAN_OPTIONS=$(ASAN_OPTIONS):detect_leaks=0 scripts/offline tests/shell/smoke.sh build/asan/quorvatel build/asan/smoke

# Benchmarks: built in the release tree, not run by make test.
bench: build-release
	@echo "benchmarks are in build/release/bench/<area>/bench_<area>"
	@echo "crawls of the documentation site (see bench/README.md): build/release/bench/scraper/bench_scraper --benchmark_filter=DocSite"
