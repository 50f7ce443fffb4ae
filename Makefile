# The project's entry points. Everything goes through the CMake presets in CMakePresets.json.
FUZZ_SECONDS ?= $(if $(CI),15,60)
JOBS ?= $(shell nproc)

.PHONY: run test bench fuzz deps build windows-check clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

run: deps
	@echo "make run: the desktop shell is not built yet; Orvane has only its core library so far." >&2
	@exit 1

# One build runs the whole suite, under AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	scripts/check-includes
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	scripts/check-windows
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

# The Node comparison and its C++ side run on one CPU, so that a busy neighbour of that CPU (a shared host) slows
# both alike. BENCH_CPU picks the CPU.
BENCH_CPU ?= 0
PIN_ONE_CPU := $(if $(shell command -v taskset),taskset -c $(BENCH_CPU))

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target orvane_bench
	ORVANE_BENCH_LINKS=build/release/bench/share_links.txt build/release/bench/orvane_bench
	$(PIN_ONE_CPU) node bench/share_link_node.mjs build/release/bench/share_links.txt build/release/bench/orvane_bench
	node bench/page_bench.mjs build/release

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz/fuzz $(FUZZ_SECONDS) $(JOBS)

windows-check: deps
	scripts/check-windows

clean:
	rm -rf build
