# The commands of the README, and the steps they are made of.
#   make demo     set up, build, and upgrade a demo installation under Wine
#   make test     set up, build both presets and the package, and run every test
#   make bench [FILES=N]
#                 set up (with makensis), build, and time the upgrade beside its peers; with
#                 FILES, a program of its own whose payload is N generated small files
#   make kit      upgrade-kit for its users (optimized, no sanitizers), in build/kit
#   make package  the Debian package of that upgrade-kit, in build/kit/package
#   make sign PFX=cert.pfx [PFX_PASSWORD_FILE=file] [TIMESTAMP_URL=url]
#                 sign the built program (Authenticode, osslsigncode) where it lies
JOBS ?= $(shell nproc)

# The build's own inputs (empty: the samples), passed to every configure, so that a value given
# once never lingers in the cache:
#   make demo PAYLOAD_DIR=/path/to/tree RECORDINGS_DIR=/path/to/recordings
# PAYLOAD_IMAGE names a ready image instead of PAYLOAD_DIR; PAYLOAD_EXCLUDE holds shell-style
# patterns, separated by ';', that are left out of PAYLOAD_DIR. INSTALL runs the demo on a copy of
# an installation: make demo INSTALL=/path/to/game
PAYLOAD_DIR ?=
PAYLOAD_IMAGE ?=
PAYLOAD_EXCLUDE ?=
RECORDINGS_DIR ?=
INSTALL ?=
# make bench: the files of a generated payload (empty: the program as built).
FILES ?=
# make sign: the code-signing certificate and key (PKCS#12), the file holding its password, and a
# timestamp server (none: no timestamp).
PFX ?=
PFX_PASSWORD_FILE ?=
TIMESTAMP_URL ?=
# Where the Windows build is made (tests of this Makefile point it at a scratch folder).
WINDOWS_BUILD ?= build/windows

# Every value reaches the shell and CMake exactly as it was typed: taken raw ($(value), so that a
# $ stays a $), single-quoted, and never exported by make (which would expand it).
user_values := PAYLOAD_DIR PAYLOAD_IMAGE PAYLOAD_EXCLUDE RECORDINGS_DIR INSTALL WINDOWS_BUILD PFX \
  PFX_PASSWORD_FILE TIMESTAMP_URL FILES
unexport $(user_values)
quoted = '$(subst ','\'',$(value $(1)))'
define line_end


endef
# A line end can't be passed on at all, and a ';' would split a path into a CMake list: such a
# value stops make, naming the variable, rather than being dropped for the sample.
$(foreach name,$(user_values),$(if $(findstring $(line_end),$(value $(name))),\
  $(error $(name) holds a line end, which can't be passed on as a path)))
$(foreach name,$(filter-out PAYLOAD_EXCLUDE,$(user_values)),$(if $(findstring ;,$(value $(name))),\
  $(error $(name) holds a ';', which CMake would split into a list: rename the folder or file, or give a link to it)))
# In a recipe: shell functions that make a given path absolute ("" stays "") and fail the recipe
# when that can't be done.
given_path = set -e; given() { if [ -n "$$1" ]; then realpath -m -- "$$1"; fi; }

.PHONY: all setup native windows test demo bench screenshots random-kills kit package sign clean

all: windows

setup:
	@bash scripts/setup.sh

native: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS)

# The Windows build runs the native upgrade-kit to pack its payload and recordings. Its advice
# names the make variables (VARNHOLD_UNDER_MAKE).
windows: native
	@$(given_path); build=$$(given $(call quoted,WINDOWS_BUILD)); \
	  payload_dir=$$(given $(call quoted,PAYLOAD_DIR)); \
	  payload_image=$$(given $(call quoted,PAYLOAD_IMAGE)); \
	  recordings_dir=$$(given $(call quoted,RECORDINGS_DIR)); \
	  mkdir -p "$$build"; \
	  VARNHOLD_UNDER_MAKE=1 cmake --preset windows -B "$$build" \
	    -DVARNHOLD_PAYLOAD_DIR="$$payload_dir" -DVARNHOLD_PAYLOAD_IMAGE="$$payload_image" \
	    -DVARNHOLD_PAYLOAD_EXCLUDE=$(call quoted,PAYLOAD_EXCLUDE) \
	    -DVARNHOLD_RECORDINGS_DIR="$$recordings_dir" \
	    >"$$build/configure.log" || { cat "$$build/configure.log"; exit 1; }; \
	  awk '/^-- (Payload|Recordings)/ { print; more = /folders/; next } more && /^  / { print; next } { more = 0 }' \
	    "$$build/configure.log"; \
	  VARNHOLD_UNDER_MAKE=1 cmake --build "$$build" -j $(JOBS)

test: windows package
	ctest --preset native -j $(JOBS)
	ctest --preset windows -j $(JOBS)

demo: windows
	@$(given_path); build=$$(given $(call quoted,WINDOWS_BUILD)); install=$$(given $(call quoted,INSTALL)); \
	  VARNHOLD_WINDOWS_BUILD="$$build" VARNHOLD_DEMO_INSTALL="$$install" bash scripts/demo.sh

bench: windows
	@bash scripts/setup.sh bench
	@VARNHOLD_BENCH_FILES=$(call quoted,FILES) bash scripts/bench.sh

screenshots: windows
	@bash scripts/screenshots.sh

# Not part of make test: the upgrade killed at ROUNDS random moments, each followed by a whole run.
ROUNDS ?= 20
random-kills: windows
	@RANDOM_KILLS_ROUNDS=$(ROUNDS) cmake --build --preset windows --target random-kills

kit: setup
	@cmake --preset kit >/dev/null
	@cmake --build --preset kit -j $(JOBS)

package: kit
	@cmake --build --preset kit --target package >build/kit/package.log 2>&1 || { cat build/kit/package.log; exit 1; }
	@sed -n 's/^CPack: - package: \(.*\) generated\.$$/\1/p' build/kit/package.log

# Signs the built program where it lies, with a timestamp only when a server is given. It stays
# signed until a change relinks it; an unsigned build stays reproducible.
sign: windows
	@$(given_path); build=$$(given $(call quoted,WINDOWS_BUILD)); pfx=$$(given $(call quoted,PFX)); \
	  password=$$(given $(call quoted,PFX_PASSWORD_FILE)); \
	  if [ -z "$$pfx" ]; then echo "make sign: give the certificate: make sign PFX=cert.pfx [PFX_PASSWORD_FILE=file]" >&2; exit 2; fi; \
	  bash scripts/sign.sh "$$build/VarnholdUpgrade.exe" "$$build/VarnholdUpgrade.exe" "$$pfx" "$$password" \
	    $(call quoted,TIMESTAMP_URL)

clean:
	rm -rf build
