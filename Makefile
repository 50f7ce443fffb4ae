# The project's entry points. Everything goes through the CMake presets in CMakePresets.json.
FUZZ_SECONDS ?= $(if $(CI),15,60)
JOBS ?= $(shell nproc)
# `make test REPEAT=3` runs every test of the sanitizer build up to three times and stops at the first failure, to
# show that the suite passes on a loaded machine and not by luck (it triples the suite's time, so it is not the
# default).
REPEAT ?=
# How many tests run at once: JOBS, but at least four. Most tests wait on timers and child processes, so on two
# CPUs four at once took 8.9 minutes instead of 11.7 (bench/README.md); larger machines keep one test a CPU.
TEST_JOBS ?= $(shell n=$(JOBS); echo $$(( n > 4 ? n : 4 )))

.PHONY: run test bench fuzz deps build windows-check clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target orvane
	scripts/run-app build/release/orvane

# The whole suite runs once, under AddressSanitizer and UndefinedBehaviorSanitizer: the core is compiled once, and
# the real window's, the application's and the page's tests run the same instrumented shell. The static checks
# come first: the layering, the layout, and clang-tidy over the files the last commit and the work tree changed
# (`scripts/check-tidy --all` checks every file).
test: deps
	scripts/check-includes
	scripts/check-format
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	scripts/check-tidy --jobs $(JOBS) build/asan
	ctest --preset asan -j $(TEST_JOBS) $(if $(REPEAT),--repeat until-fail:$(REPEAT))
	scripts/check-windows
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

# The Node comparison and its C++ side run on one CPU, so that a busy neighbour of that CPU (a shared host) slows
# both alike. BENCH_CPU picks the CPU.
BENCH_CPU ?= 0
PIN_ONE_CPU := $(if $(shell command -v taskset),taskset -c $(BENCH_CPU))

# The application soak's length in seconds (bench/app_soak.mjs); `make bench SOAK_SECONDS=120` for a short run.
SOAK_SECONDS ?= 1800
APP_WITH_STAND_IN := ORVANE_APP=build/release/orvane ORVANE_FAKE_CORE=build/release/tests/support/bin/fake_core

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target orvane_bench
	ORVANE_BENCH_LINKS=build/release/bench/share_links.txt build/release/bench/orvane_bench --benchmark_filter=-BM_Paste10MB
	build/release/bench/orvane_bench --benchmark_filter=BM_Paste10MB  # alone: its peak memory is the paste's own
	$(PIN_ONE_CPU) node bench/share_link_node.mjs build/release/bench/share_links.txt build/release/bench/orvane_bench
	node bench/page_bench.mjs build/release
	node bench/page_locations_bench.mjs build/release
	node bench/page_logs_bench.mjs build/release
	cmake --build --preset release -j $(JOBS) --target orvane fake_core bare_web_view port_reserver x11_window
	ORVANE_APP=build/release/orvane ORVANE_BARE_WEB_VIEW=build/release/bench/floor/bare_web_view \
	  tests/window/run-under-display node bench/app_launch.mjs
	ORVANE_APP=build/release/orvane tests/window/run-under-display node bench/bridge_roundtrip.mjs
	ORVANE_APP=build/release/orvane tests/window/run-under-display node bench/app_heap_return.mjs
	$(APP_WITH_STAND_IN) tests/window/run-under-display node bench/app_log_flood.mjs
	$(APP_WITH_STAND_IN) tests/window/run-under-display node bench/app_after_work.mjs
	ORVANE_APP=build/release/orvane tests/window/run-under-display node bench/app_paste.mjs
	$(APP_WITH_STAND_IN) tests/window/run-under-display node bench/app_connect.mjs
	$(APP_WITH_STAND_IN) ORVANE_SOAK_SECONDS=$(SOAK_SECONDS) tests/window/run-under-display node bench/app_soak.mjs

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz/fuzz $(FUZZ_SECONDS) $(JOBS)

windows-check: deps
	scripts/check-windows

clean:
	rm -rf build
