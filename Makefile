# The commands of the README, and the steps they are made of.
#   make demo   set up, build, and upgrade a demo installation under Wine
#   make test   set up, build both presets, and run every test
#   make bench  set up (with makensis), build, and time the upgrade beside its peers
JOBS ?= $(shell nproc)

.PHONY: all setup native windows test demo bench screenshots random-kills clean

all: windows

setup:
	@bash scripts/setup.sh

native: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

# The Windows build runs the native upgrade-kit to pack its payload and recordings.
windows: native
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

test: windows
	ctest --preset native -j $(JOBS)
	ctest --preset windows -j $(JOBS)

demo: windows
	@bash scripts/demo.sh

bench: windows
	@bash scripts/setup.sh bench
	@bash scripts/bench.sh

screenshots: windows
	@bash scripts/screenshots.sh

# Not part of make test: the upgrade killed at ROUNDS random moments, each followed by a whole run.
ROUNDS ?= 20
random-kills: windows
	@RANDOM_KILLS_ROUNDS=$(ROUNDS) cmake --build --preset windows --target random-kills

clean:
	rm -rf build
