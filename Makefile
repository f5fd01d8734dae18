# make run     - install what is missing, build the program alone, and run the saver
# make test    - install what is missing, build, and run every test twice:
#                once normally (build/) and once under ASan+UBSan (build-asan/);
#                prints the failing tests and ctest's closing line of each run,
#                the full logs are build/test.log and build-asan/test.log
# make install - install the program, its help file, manual page and desktop
#                entries: PREFIX (default /usr/local) and DESTDIR as usual
# make deb     - the Debian package, built with debhelper in build-deb/
# make windows - the Windows screen saver, build-win/quendrik.scr, built with
#                MinGW-w64 from the same sources (see README.md, On Windows)
# make bench   - build the benchmarks (Release, build-bench/) and run them: the
#                frame against its references, the settings file, the running
#                saver under Xvfb beside other savers, then what the lock's
#                guardian holds against other clients
# make clean   - remove every build folder the targets above make
JOBS   ?= $(shell nproc 2>/dev/null || echo 4)
CMAKE  ?= cmake
CTEST  ?= ctest

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup setup-run configure build build-asan program run test install deb windows bench clean

all: build

setup:
	@scripts/setup.sh

# Only what building the program and running it need.
setup-run:
	@scripts/setup.sh run

configure: setup
	$(CMAKE) -S . -B build -DQUENDRIK_TESTS=ON

build: configure
	$(CMAKE) --build build -j$(JOBS)

# What running and installing need, without the tests (whose libraries
# the short setup does not install).
program: setup-run
	$(CMAKE) -S . -B build -DQUENDRIK_TESTS=OFF
	$(CMAKE) --build build -j$(JOBS) --target quendrik icon_png

build-asan: setup
	$(CMAKE) -S . -B build-asan -DQUENDRIK_TESTS=ON -DQUENDRIK_SANITIZE=ON
	$(CMAKE) --build build-asan -j$(JOBS)

# Without a display the saver runs headless on a virtual clock and writes
# every frame it shows into build/frames.
run: program
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	    build/quendrik /s; \
	else \
	    rm -rf build/frames && mkdir -p build/frames && \
	    echo "No display: running the saver headless for 5 s of virtual time." && \
	    QUENDRIK_DRIVER=headless QUENDRIK_INPUT=scripts/headless.input QUENDRIK_RECORD=build/frames \
	        build/quendrik /s; \
	    echo "Recorded frames: $(CURDIR)/build/frames/ ($$(ls build/frames | wc -l) PNG files)"; \
	fi

test: setup
	@JOBS=$(JOBS) CMAKE=$(CMAKE) CTEST=$(CTEST) scripts/run_tests.sh

install: program
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build --prefix "$(PREFIX)"

deb: setup
	@scripts/make_deb.sh build-deb

# The program on Win32: its sources and resources with platform/win32, by
# the cross compiler of cmake/mingw-w64.cmake.
windows: setup
	$(CMAKE) -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUENDRIK_TESTS=OFF
	$(CMAKE) --build build-win -j$(JOBS)

# Speed is measured here only, never by the tests.
bench: setup
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUENDRIK_TESTS=OFF -DQUENDRIK_BENCH=ON
	$(CMAKE) --build build-bench -j$(JOBS) --target frame_bench profile_bench quendrik
	build-bench/frame_bench
	build-bench/profile_bench
	$(CMAKE) --build build-bench -j$(JOBS) --target x11_probe x11_count frame_diff && bench/x11_cost.sh build-bench
	bench/wayland_cost.sh build-bench
	$(CMAKE) -S . -B build -DQUENDRIK_TESTS=ON && $(CMAKE) --build build -j$(JOBS) --target lockcomp
	bench/wayland_lock_cost.sh build-bench build/tests/wayland/lockcomp
	$(CMAKE) --build build-bench -j$(JOBS) --target guardian_probe && bench/guardian_bench.sh build-bench

# Every build folder the targets above make: build (run, test, install),
# build-asan (test), build-deb (deb), build-win (windows) and build-bench
# (bench).
clean:
	rm -rf build build-asan build-deb build-win build-bench
