# The commands of the README, and the steps they are made of.
#   make demo   set up, build, and upgrade a demo installation under Wine
#   make test   set up, build both presets, and run every test
#   make bench  set up (with makensis), build, and time the upgrade beside its peers
#   make sign PFX=cert.pfx [PFX_PASSWORD_FILE=file] [TIMESTAMP_URL=url]
#               sign the built program (Authenticode, osslsigncode) in place
JOBS ?= $(shell nproc)

# The build's own inputs (empty: the samples), passed to every configure, so that a value given
# once never lingers in the cache:
#   make demo PAYLOAD_DIR=/path/to/tree RECORDINGS_DIR=/path/to/recordings
# PAYLOAD_IMAGE names a ready image instead of PAYLOAD_DIR. INSTALL runs the demo on a copy of an
# installation: make demo INSTALL=/path/to/game
PAYLOAD_DIR ?=
PAYLOAD_IMAGE ?=
RECORDINGS_DIR ?=
INSTALL ?=
given_path = $(if $(1),$(shell realpath -m -- '$(1)'))

.PHONY: all setup native windows test demo bench screenshots random-kills sign clean

all: windows

setup:
	@bash scripts/setup.sh

native: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

# The Windows build runs the native upgrade-kit to pack its payload and recordings.
windows: native
	@mkdir -p build
	@cmake --preset windows -DVARNHOLD_PAYLOAD_DIR="$(call given_path,$(PAYLOAD_DIR))" \
	  -DVARNHOLD_PAYLOAD_IMAGE="$(call given_path,$(PAYLOAD_IMAGE))" \
	  -DVARNHOLD_RECORDINGS_DIR="$(call given_path,$(RECORDINGS_DIR))" \
	  >build/windows-configure.log || { cat build/windows-configure.log; exit 1; }
	@awk '/^-- (Payload|Recordings)/ { print; more = /folders/; next } more && /^  / { print; next } { more = 0 }' \
	  build/windows-configure.log
	@cmake --build --preset windows -j $(JOBS)

test: windows
	ctest --preset native -j $(JOBS)
	ctest --preset windows -j $(JOBS)

demo: windows
	@VARNHOLD_DEMO_INSTALL="$(call given_path,$(INSTALL))" bash scripts/demo.sh

bench: windows
	@bash scripts/setup.sh bench
	@bash scripts/bench.sh

screenshots: windows
	@bash scripts/screenshots.sh

# Not part of make test: the upgrade killed at ROUNDS random moments, each followed by a whole run.
ROUNDS ?= 20
random-kills: windows
	@RANDOM_KILLS_ROUNDS=$(ROUNDS) cmake --build --preset windows --target random-kills

# Signs build/windows/VarnholdUpgrade.exe where it lies, with a timestamp only when a server is
# given. It stays signed until a change relinks it; an unsigned build stays reproducible.
PFX ?=
PFX_PASSWORD_FILE ?=
TIMESTAMP_URL ?=
sign: windows
	@test -n '$(PFX)' || { echo "make sign: give the certificate: make sign PFX=cert.pfx [PFX_PASSWORD_FILE=file]" >&2; exit 2; }
	@bash scripts/sign.sh build/windows/VarnholdUpgrade.exe build/windows/VarnholdUpgrade.exe \
	  '$(call given_path,$(PFX))' '$(call given_path,$(PFX_PASSWORD_FILE))' '$(TIMESTAMP_URL)'

clean:
	rm -rf build
