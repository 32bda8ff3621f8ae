# Developer entry points.
#
#   make deps    install the Debian packages the build and the tests need
#   make deps-demo  install only what make demo needs
#   make build   configure and build in $(BUILD)/
#   make test    deps, a build from scratch, then every test
#   make demo    deps-demo, the two Octave plug-ins in $(DEMO_BUILD)/, then a
#                short demonstration movie written through the writer and
#                ffprobe's view of it
#   make hashes  build, then write tests/cross/stream_hashes.txt anew: after a
#                change of the stream bytes on purpose (the diff shows which
#                streams changed)
#   make dist    the Octave package reelcast-<version>.tar.gz (pkg install)
#   make deps-bench  install what bench/quality.py needs beyond make deps (the
#                photographs its photo pan is made from)
#
# Builds are Release (-O3) unless CMAKE_FLAGS sets CMAKE_BUILD_TYPE.
# BUILD names the build directory (default build/); `make test` removes it
# first. `make test` requires every outside tool the tests use (a missing
# one fails the configuration or the test); `make test REQUIRE_TOOLS=OFF`
# skips what needs a missing tool instead.

BUILD ?= build
# The demo's own build: the two plug-ins only, no tests.
DEMO_BUILD ?= build-demo
JOBS := $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
REQUIRE_TOOLS ?= ON

# What the demo needs on a Debian host: a compiler, Octave with its plug-in
# headers, and ffprobe to show the movie.
DEMO_PACKAGES := cmake make g++ octave liboctave-dev ffmpeg

# What the build and the tests need on a Debian host.
DEB_PACKAGES := cmake make g++ libgtest-dev libbenchmark-dev octave liboctave-dev ffmpeg \
  clang clang-tidy libclang-rt-14-dev g++-powerpc-linux-gnu g++-i686-linux-gnu qemu-user \
  mpeg2dec gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad gstreamer1.0-libav \
  vlc-bin vlc-plugin-base mpv python3 xvfb xauth fonts-freefont-otf \
  g++-aarch64-linux-gnu g++-mingw-w64-x86-64 wine wine64 libc++-dev libc++abi-dev

# Root installs directly; anyone else goes through sudo.
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# What bench/quality.py needs on top of DEB_PACKAGES; not needed by any test.
BENCH_PACKAGES := ffmpeg octave python3 mate-backgrounds

HASHES := tests/cross/stream_hashes.txt

PACKAGES ?= $(DEB_PACKAGES)

.PHONY: deps deps-demo deps-bench build test demo hashes dist clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed$$' \
	    || missing="$$missing $$p"; \
	done; \
	if [ -z "$$missing" ]; then \
	  echo "deps: all packages present"; \
	else \
	  echo "deps: installing$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

deps-demo:
	@$(MAKE) --no-print-directory deps PACKAGES="$(DEMO_PACKAGES)"

deps-bench:
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: deps
	rm -rf $(BUILD)
	$(MAKE) --no-print-directory build BUILD=$(BUILD) \
	  CMAKE_FLAGS="$(CMAKE_FLAGS) -DREELCAST_REQUIRE_TOOLS=$(REQUIRE_TOOLS)"
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: deps-demo
	cmake -S . -B $(DEMO_BUILD) -DREELCAST_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(DEMO_BUILD) -j$(JOBS) --target reelcast_mex reelcast_writer_mex
	octave-cli --no-history --norc --quiet --no-window-system \
	  --path "$(abspath $(DEMO_BUILD))" --path "$(CURDIR)/octave" \
	  --eval "reelcast_demo('demo.mpg')"

hashes:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target rc_cross_streams
	{ echo "# FNV-1a 64 hash and length of each stream of tests/cross/streams.cpp: the same on"; \
	  echo "# every host and with every table of vector routines. Written by make hashes."; \
	  $(BUILD)/tests/cross/rc_cross_streams --level portable; } >$(HASHES).new
	mv $(HASHES).new $(HASHES)
	@git diff --stat -- $(HASHES) 2>/dev/null || true

dist:
	package/make_dist.sh

clean:
	rm -rf $(BUILD) demo.mpg reelcast-*.tar.gz
