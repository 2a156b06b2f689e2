# make run   - install what is missing, build, start the launcher
# make test  - install what is missing, build, run every test offscreen
# make bench - build, run the benchmarks
# make fuzz  - build the fuzz targets with clang (build-fuzz/)
# make package - build, then the Debian package build/marrowin_<version>_amd64.deb
# make shots - build, then photographs of the windows at 100 % and 150 % (build/shots/)
# make windows-deps - the Windows cross-build's toolchain and static libraries (cached outside
#                     the clone, scripts/windows/), checked by a small program run under wine
# make windows - the Windows programs (build-win/): the libraries built into the cache when
#                missing, the project cross-built, the zip and the installer
# make test-windows - the test suite built for Windows and run under wine (build-win/)
BUILD ?= build
BUILD_WIN ?= build-win
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
# Options for cmake's configure step; CI gives -DMARROWIN_WERROR=ON (warnings fail the build).
# The default turns that off again in a build folder that CI's run configured.
CMAKE_FLAGS ?= -DMARROWIN_WERROR=OFF

.PHONY: all deps configure build run test bench clean fuzz package shots windows-deps windows test-windows

all: build

deps:
	@sh scripts/install-deps.sh >&2

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >&2

# Build messages go to standard error, so that standard output is the program's own.
build: configure
	@cmake --build $(BUILD) -j $(JOBS) >&2

run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ] || [ -n "$$QT_QPA_PLATFORM" ]; then \
	  exec $(BUILD)/marrowin; \
	else \
	  echo "No display found: starting the program on a virtual display (xvfb-run), where its" >&2; \
	  echo "window cannot be seen. On a desktop, start it with: $(BUILD)/marrowin" >&2; \
	  echo "(or set DISPLAY to a running X server and run 'make run' again)." >&2; \
	  exec xvfb-run -a $(BUILD)/marrowin; \
	fi

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

package: build
	@cd $(BUILD) && cpack -G DEB >&2

# The launcher and the three tool windows on a virtual 1920 x 1080 screen, at their start size and
# as large as the screen, at 100 % and 150 % (tests/support/window_shots.cpp).
shots: build
	@xvfb-run -a -s "-screen 0 1920x1080x24" $(BUILD)/window_shots $(BUILD)/shots/100 >&2
	@QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 1920x1080x24" $(BUILD)/window_shots $(BUILD)/shots/150 >&2

bench: build
	@sh scripts/install-deps.sh bench >&2
	@for b in $(BUILD)/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" || echo "($$b failed)"; \
	done

fuzz:
	@sh scripts/install-deps.sh fuzz >&2
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMARROWIN_FUZZ=ON -DMARROWIN_GUI=OFF \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >&2
	@cmake --build build-fuzz -j $(JOBS) >&2

windows-deps:
	@sh scripts/install-deps.sh windows >&2
	@JOBS=$(JOBS) bash scripts/windows/build-deps.sh > /dev/null
	@JOBS=$(JOBS) sh scripts/windows/smoke.sh >&2

# The package takes the tutorial and the condition help that the Linux build writes.
windows: build
	@sh scripts/install-deps.sh windows >&2
	@JOBS=$(JOBS) BUILD_WIN=$(abspath $(BUILD_WIN)) sh scripts/windows/build.sh
	@BUILD_WIN=$(abspath $(BUILD_WIN)) sh scripts/windows/package.sh $(abspath $(BUILD))

test-windows: windows
	@JOBS=$(JOBS) BUILD_WIN=$(abspath $(BUILD_WIN)) TESTS=ON sh scripts/windows/build.sh
	@cd $(BUILD_WIN) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_WIN) build-fuzz
