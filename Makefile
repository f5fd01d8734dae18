# make run   - install what is missing, build, and run the saver
# make test  - install what is missing, build, and run every test twice:
#              once normally (build/) and once under ASan+UBSan (build-asan/)
# make bench - build the benchmarks (Release, build-bench/) and run them: the
#              frame against its references, then the idle cost under Xvfb
JOBS   ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE  ?= cmake
CTEST  ?= ctest

.PHONY: all setup build build-asan run test bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	$(CMAKE) -S . -B build -DQUENDRIK_TESTS=ON
	$(CMAKE) --build build -j$(JOBS)

build-asan: setup
	$(CMAKE) -S . -B build-asan -DQUENDRIK_TESTS=ON -DQUENDRIK_SANITIZE=ON
	$(CMAKE) --build build-asan -j$(JOBS)

# Without a display the saver runs headless on a virtual clock and writes
# every frame it shows into build/frames.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	    build/quendrik /s; \
	else \
	    rm -rf build/frames && mkdir -p build/frames && \
	    echo "No display: running the saver headless for 5 s of virtual time." && \
	    QUENDRIK_DRIVER=headless QUENDRIK_INPUT=scripts/headless.input QUENDRIK_RECORD=build/frames \
	        build/quendrik /s; \
	    echo "Recorded frames: $(CURDIR)/build/frames/ ($$(ls build/frames | wc -l) PNG files)"; \
	fi

test: build
	$(CTEST) --test-dir build -j$(JOBS) --output-on-failure
	$(MAKE) --no-print-directory build-asan
	$(CTEST) --test-dir build-asan -j$(JOBS) --output-on-failure

# Speed is measured here only, never by the tests.
bench: setup
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUENDRIK_TESTS=OFF -DQUENDRIK_BENCH=ON
	$(CMAKE) --build build-bench -j$(JOBS) --target frame_bench quendrik
	build-bench/frame_bench
	bench/idle_cpu.sh build-bench/quendrik
	$(CMAKE) --build build-bench -j$(JOBS) --target x11_probe frame_diff && bench/x11_cost.sh build-bench

clean:
	rm -rf build build-asan
