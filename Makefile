# The commands of the README, and the steps they are made of.
#   make demo     set up, build (the program, its driver and upgrade-kit: no test program), and
#                 upgrade a demo installation under Wine
#   make test     set up, build both presets and the package, and run every test (on the samples):
#                 the native tests, then the Windows ones, whatever the first gave, and one summary
#                 of both, with every skipped test and its reason
#   make bench [FILES=N] [LOAD=1]
#                 set up (with makensis), build, and time the upgrade beside its peers; with
#                 FILES, a program of its own whose payload is N generated small files; with
#                 LOAD=1, the rounds again beside a fixed CPU and disk job
#   make kit      upgrade-kit for its users (optimized, no sanitizers), in build/kit; sets up only
#                 what the tool needs (scripts/setup.sh kit)
#   make package  the Debian package of that upgrade-kit, in build/kit/package
#   make sign PFX=cert.pfx [PFX_PASSWORD_FILE=file] [TIMESTAMP_URL=url]
#                 sign the release's program where it lies, never building it
# The program is built from the samples in build/windows, which the tests use, and from inputs
# given to make (PAYLOAD_DIR ...) in build/release, which no make without inputs writes: the
# release, the program to ship. Every folder lies under BUILD (build unless set), so that a
# source tree that can't be written to builds elsewhere: make BUILD=/elsewhere ...
JOBS ?= $(shell nproc)
BUILD ?= build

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
# make bench: the files of a generated payload (empty: the program as built), and LOAD=1 for the
# rounds again under load.
FILES ?=
LOAD ?=
# make sign: the code-signing certificate and key (PKCS#12), the file holding its password, and a
# timestamp server (none: no timestamp).
PFX ?=
PFX_PASSWORD_FILE ?=
TIMESTAMP_URL ?=
# Where the Windows build is made, when not where the inputs put it (tests of this Makefile point
# it at a scratch folder).
WINDOWS_BUILD ?=

# Every value reaches the shell and CMake exactly as it was typed: taken raw ($(value), so that a
# $ stays a $), single-quoted, and never exported by make (which would expand it).
user_values := PAYLOAD_DIR PAYLOAD_IMAGE PAYLOAD_EXCLUDE RECORDINGS_DIR INSTALL WINDOWS_BUILD PFX \
  PFX_PASSWORD_FILE TIMESTAMP_URL BUILD FILES LOAD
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
# when that can't be done, and root, the folder every build lies under (one of an ASCII path:
# scripts/build-root.sh, given BUILD with its links kept, so that it sees and checks its own link).
given_path = set -e; given() { if [ -n "$$1" ]; then realpath -m -- "$$1"; fi; }; \
  root=$$(bash scripts/build-root.sh "$$(realpath -ms -- $(call quoted,BUILD))")

ifeq ($(VARNHOLD_MAKE_LOCKED),)
# One make at a time under BUILD: a second one stops at once, before it touches anything, rather
# than build or run over the first. The lock is held by flock itself for as long as the make it
# starts runs (-o: no program the make starts, such as a lingering wineserver, holds it on). That
# make gets the goals and variables; make's own -o and -W, which make never passes on, don't reach
# it (VARNHOLD_MAKE_LOCKED=1 runs the steps without the lock, as this Makefile's tests do).
make_goals := $(or $(MAKECMDGOALS),all)
.PHONY: $(make_goals) one-make-at-a-time
$(make_goals): one-make-at-a-time ; @:
one-make-at-a-time:
	@$(given_path); mkdir -p "$$root"; status=0; \
	  VARNHOLD_MAKE_LOCKED=1 flock -n -o -E 75 "$$root/.make.lock" \
	    $(MAKE) --no-print-directory $(MAKECMDGOALS) || status=$$?; \
	  if [ $$status = 75 ]; then \
	    echo "make: another make is running with the build folder $$root (it holds $$root/.make.lock);" \
	      "this one stopped before touching anything. Run it again once that one has ended, or give it" \
	      "a build folder of its own: make BUILD=/elsewhere ..." >&2; \
	  fi; exit $$status
else

.PHONY: all setup setup-kit native native-tool windows test demo bench screenshots random-kills kit \
  package sign clean

all: windows

setup:
	@bash scripts/setup.sh

setup-kit:
	@bash scripts/setup.sh kit

native: setup
	@$(given_path); cmake --preset native -B "$$root/native" >/dev/null; \
	  cmake --build "$$root/native" -j $(JOBS)

# The native build's upgrade-kit alone, which the Windows build runs to pack its payload and
# recordings: make windows, demo and the release build no test program of the native build.
native-tool: setup
	@$(given_path); cmake --preset native -B "$$root/native" >/dev/null; \
	  cmake --build "$$root/native" -j $(JOBS) --target upgrade-kit

# The inputs as the scripts behind the Windows build and make sign take them (scripts/built-from.sh).
given_inputs = $(given_path); \
  export VARNHOLD_GIVEN_BUILD=$$(given $(call quoted,WINDOWS_BUILD)); \
  export VARNHOLD_GIVEN_PAYLOAD_DIR=$$(given $(call quoted,PAYLOAD_DIR)); \
  export VARNHOLD_GIVEN_PAYLOAD_IMAGE=$$(given $(call quoted,PAYLOAD_IMAGE)); \
  export VARNHOLD_GIVEN_PAYLOAD_EXCLUDE=$(call quoted,PAYLOAD_EXCLUDE); \
  export VARNHOLD_GIVEN_RECORDINGS_DIR=$$(given $(call quoted,RECORDINGS_DIR)); \
  export VARNHOLD_BUILD_ROOT="$$root"; \
  export VARNHOLD_WINDOWS_BUILD=$$(. scripts/built-from.sh; windows_build_folder "$$root")
# The samples, whatever was given: the tests' build.
sample_inputs = $(given_path); export VARNHOLD_BUILD_ROOT="$$root" VARNHOLD_WINDOWS_BUILD="$$root/windows"; \
  unset VARNHOLD_GIVEN_BUILD VARNHOLD_GIVEN_PAYLOAD_DIR VARNHOLD_GIVEN_PAYLOAD_IMAGE \
    VARNHOLD_GIVEN_PAYLOAD_EXCLUDE VARNHOLD_GIVEN_RECORDINGS_DIR
# The Windows build of those inputs, of the targets named (all when none). It runs the native
# upgrade-kit to pack its payload and recordings; its advice names the make variables.
windows_build = JOBS=$(JOBS) bash scripts/windows-build.sh "$$root" "$$root/native/tools/upgrade-kit"

windows: native-tool
	@$(given_inputs); $(windows_build)

# Always on the samples: the tests check the program against what it was made from, which for a
# maker's own inputs is the release's to be checked by hand (README: From your files to a program
# to ship).
test: native package
	@$(given_path); if [ -n $(call quoted,PAYLOAD_DIR)$(call quoted,PAYLOAD_IMAGE)$(call quoted,RECORDINGS_DIR) ]; then \
	  echo "make test: the tests run on the program built from the samples ($$root/windows);" \
	    "the inputs given are the release's (make windows, demo or sign, in $$root/release)"; fi
	@$(given_path); JOBS=$(JOBS) bash scripts/run-tests.sh "$$root"

# Builds only what the demo runs: the program and the driver that answers it on a virtual screen.
# The installation and the display are checked first, so that a demo that can't run builds nothing.
demo: native-tool
	@$(given_inputs); install=$$(given $(call quoted,INSTALL)); \
	  VARNHOLD_DEMO_INSTALL="$$install" bash scripts/demo.sh --check; \
	  $(windows_build) VarnholdUpgrade e2e_driver; \
	  VARNHOLD_NATIVE_BUILD="$$root/native" VARNHOLD_DEMO_INSTALL="$$install" bash scripts/demo.sh

bench: windows
	@bash scripts/setup.sh bench
	@$(given_inputs); VARNHOLD_NATIVE_BUILD="$$root/native" VARNHOLD_BENCH_FILES=$(call quoted,FILES) \
	  VARNHOLD_BENCH_LOAD=$(call quoted,LOAD) bash scripts/bench.sh

screenshots: windows
	@$(given_inputs); VARNHOLD_NATIVE_BUILD="$$root/native" bash scripts/screenshots.sh

# Not part of make test: the upgrade killed at ROUNDS random moments, each followed by a whole run.
ROUNDS ?= 20
random-kills: native-tool
	@$(sample_inputs); $(windows_build) VarnholdUpgrade e2e_driver; \
	  RANDOM_KILLS_ROUNDS=$(ROUNDS) cmake --build "$$root/windows" --target random-kills

kit: setup-kit
	@$(given_path); cmake --preset kit -B "$$root/kit" >/dev/null; cmake --build "$$root/kit" -j $(JOBS)

# The same bytes from the same sources: the package's times are those of the last commit, unless
# SOURCE_DATE_EPOCH is set (outside a git checkout: the time of the README).
package: kit
	@$(given_path); \
	  if [ -z "$${SOURCE_DATE_EPOCH:-}" ]; then \
	    SOURCE_DATE_EPOCH=$$(git log -1 --format=%ct 2>/dev/null || stat -c %Y README.md); \
	  fi; export SOURCE_DATE_EPOCH; \
	  cmake --build "$$root/kit" --target package >"$$root/kit/package.log" 2>&1 || { cat "$$root/kit/package.log"; exit 1; }; \
	  sed -n 's/^CPack: - package: \(.*\) generated\.$$/\1/p' "$$root/kit/package.log"

# Signs the release's program where it lies (scripts/sign-build.sh): never builds it, and refuses
# when the inputs given are not the ones it was built from. The timestamp is asked only of a
# server given; an unsigned build stays reproducible.
sign: setup
	@$(given_inputs); pfx=$$(given $(call quoted,PFX)); password=$$(given $(call quoted,PFX_PASSWORD_FILE)); \
	  if [ -z "$$pfx" ]; then echo "make sign: give the certificate: make sign PFX=cert.pfx [PFX_PASSWORD_FILE=file]" >&2; exit 2; fi; \
	  bash scripts/sign-build.sh "$$root" "$$pfx" "$$password" $(call quoted,TIMESTAMP_URL)

# The build folder goes, and with it, for a build folder outside ASCII, its link and the ASCII
# folder the link leads to (scripts/build-root.sh): no link is left to a name someone else could
# take.
clean:
	@bash scripts/build-root.sh --clean "$$(realpath -ms -- $(call quoted,BUILD))"

endif
