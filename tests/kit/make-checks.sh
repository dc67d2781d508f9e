#!/usr/bin/env bash
# make-checks.sh CASE SOURCE KIT BUILD SCRATCH: the project's make commands as someone who ships an
# own upgrade runs them, with the native build (KIT) and this Windows build (BUILD) already made:
#   odd-paths       a payload folder named Bob's "best" $payload and recordings under a folder
#                   outside ASCII, given to make as typed, and then an image of such a name: the
#                   program built in SCRATCH carries exactly those files (extract gives them
#                   back); values make can't pass, a
#                   missing folder, a tree with .git and faulty recordings stop it, saying so in
#                   the make variables' words
#   demo-refusals   make demo with an INSTALL that doesn't exist, or a display that can't be
#                   opened: it says so and leaves the last demo as it was
#   package         the Debian package of upgrade-kit (make package) unpacked into a scratch root:
#                   the tool runs from it, its documentation is there, apt would install it
set -euo pipefail
case_name="$1"; source="$2"; kit="$3"; build="$4"; scratch="$5"

rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
  echo "make-checks: $*" >&2
  exit 1
}

# make as a user runs it, not as the make that runs these tests: none of its flags or variables.
run_make() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES -u VARNHOLD_UNDER_MAKE \
    make --no-print-directory -C "$source" JOBS=4 "$@" >"$scratch/make.log" 2>&1
}

expect_make_failure_saying() {
  local text="$1"
  shift
  if run_make "$@"; then
    cat "$scratch/make.log" >&2
    fail "make $* went on, but should have stopped"
  fi
  expect_log_saying "$text"
}

# CMake wraps the lines of its messages: the log is searched with every run of blanks and line
# ends taken as one blank.
expect_log_saying() {
  if ! tr -s ' \n' '  ' <"$scratch/make.log" | grep -qF -- "$1"; then
    cat "$scratch/make.log" >&2
    fail "make did not say: $1"
  fi
}

case "$case_name" in
  odd-paths)
    own="$scratch/Spiel für Übung"
    payload="$own/Bob's \"best\" \$payload"
    recordings="$own/it's \$recordings"
    mkdir -p "$payload/Maps/Ice Age" "$payload/.git"
    echo "readme" >"$payload/Read Me.txt"
    echo "map" >"$payload/Maps/Ice Age/north.scn"
    echo "ref: refs/heads/main" >"$payload/.git/HEAD"
    "$kit" sample-recordings "$recordings" >/dev/null
    # Two '@' in the build's own folder, which CMake's configure would read as a variable.
    windows="$scratch/build@1@windows"
    given=(-o native WINDOWS_BUILD="$windows" PAYLOAD_DIR="$payload" RECORDINGS_DIR="$recordings")

    # Refused, never replaced by the sample.
    expect_make_failure_saying "PAYLOAD_DIR holds a ';'" -o native windows WINDOWS_BUILD="$windows" \
      PAYLOAD_DIR="$own/a;b"
    expect_make_failure_saying "VARNHOLD_PAYLOAD_DIR: no such folder: $own/Bob's \"worst\" \$payload" \
      -o native windows WINDOWS_BUILD="$windows" PAYLOAD_DIR="$own/Bob's \"worst\" \$payload"
    cp "$recordings/228.wav" "$scratch/228.wav"
    echo "not a recording" >"$recordings/228.wav"
    mv "$recordings/250.wav" "$scratch/250.wav"
    expect_make_failure_saying "228.wav: not a whole RIFF/WAVE file" windows "${given[@]}"
    expect_log_saying "250.wav: No such file or directory"
    expect_log_saying "clear the variable with RECORDINGS_DIR= to go back"
    mv "$scratch/228.wav" "$scratch/250.wav" "$recordings/"

    # The tree holds .git: the build names it, and PAYLOAD_EXCLUDE leaves it out.
    expect_make_failure_saying "holds version-control or desktop metadata, which the upgrade would install into the game's folder: .git" \
      windows "${given[@]}"
    expect_log_saying "leave files and folders out with PAYLOAD_EXCLUDE='PATTERN;PATTERN...'"
    run_make windows "${given[@]}" PAYLOAD_EXCLUDE='.git;*.bak' ||
      { cat "$scratch/make.log" >&2; fail "make windows with the own inputs failed"; }
    expect_log_saying "-- Payload: the folder tree $payload (VARNHOLD_PAYLOAD_DIR)"
    expect_log_saying "-- Recordings: $recordings (VARNHOLD_RECORDINGS_DIR)"
    expect_log_saying "left out .git (--exclude)"

    "$kit" extract "$windows/VarnholdUpgrade.exe" "$scratch/extracted" >/dev/null
    rm -rf "$payload/.git"
    diff -r "$payload" "$scratch/extracted/payload" || fail "the program carries another payload"
    diff -r "$recordings" "$scratch/extracted/recordings" || fail "the program carries other recordings"
    # What make demo's scripts read of the build: the very files embedded.
    (
      . "$windows/embedded-inputs.sh"
      [ -f "$payload_image" ] || fail "embedded-inputs.sh names no payload image: $payload_image"
      diff -r "$recordings_dir" "$recordings" || fail "embedded-inputs.sh names other recordings: $recordings_dir"
    )

    # A ready image under such a path is embedded as it is.
    image="$own/Bob's \"best\" \$image.img"
    echo "more" >"$payload/Maps/Ice Age/south.scn"
    "$kit" pack "$payload" "$image" >/dev/null
    run_make windows -o native WINDOWS_BUILD="$windows" PAYLOAD_IMAGE="$image" ||
      { cat "$scratch/make.log" >&2; fail "make windows with an own image failed"; }
    "$kit" extract "$windows/VarnholdUpgrade.exe" "$scratch/from-image" >/dev/null
    diff -r "$payload" "$scratch/from-image/payload" || fail "the program carries another payload than the image"
    ;;

  demo-refusals)
    demo="$scratch/demo"
    mkdir -p "$demo/prefix"
    echo "the last demo" >"$demo/prefix/marker"
    export VARNHOLD_DEMO_DIR="$demo"
    expect_make_failure_saying "demo: INSTALL=/nonexistent: no such folder; the last demo was left as it was" \
      -o windows demo WINDOWS_BUILD="$build" INSTALL=/nonexistent
    mkdir -p "$scratch/it's mine"
    (
      export DISPLAY=:4242
      expect_make_failure_saying "demo: the display DISPLAY=:4242 can't be opened" \
        -o windows demo WINDOWS_BUILD="$build" INSTALL="$scratch/it's mine"
    )
    [ "$(cat "$demo/prefix/marker")" = "the last demo" ] || fail "the last demo was touched"
    ;;

  package)
    packages=("$source"/build/kit/package/upgrade-kit_*.deb)
    [ -f "${packages[0]}" ] || fail "no package in $source/build/kit/package: run make package"
    deb="${packages[0]}"
    dpkg -x "$deb" "$scratch/root"
    version=$("$scratch/root/usr/bin/upgrade-kit" --version)
    [ "$version" = "$("$kit" --version)" ] || fail "the packaged tool says '$version'"
    grep -q '^## upgrade-kit$' "$scratch/root/usr/share/doc/upgrade-kit/README.md" ||
      fail "the package carries no documentation of the tool"
    if ldd "$scratch/root/usr/bin/upgrade-kit" | grep -q 'libasan\|libubsan'; then
      fail "the packaged tool is the sanitizer build"
    fi
    # What apt would do with it here: install it, with every dependency found.
    apt-get install -s "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt would not install it"; }
    grep -q '^Inst upgrade-kit ' "$scratch/apt.log" || { cat "$scratch/apt.log" >&2; fail "apt would not install it"; }
    ;;

  *)
    echo "make-checks: unknown case '$case_name'" >&2
    exit 2
    ;;
esac
rm -rf "$scratch"
