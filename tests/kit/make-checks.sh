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
#                   the tool runs from it, lintian passes it, its manual page and documentation
#                   are there, apt would install it (also where it is installed), and a build
#                   in another folder gives the same bytes without writing into the sources
#   build-folder    the build folder of a checkout under a path outside ASCII: its ASCII folder
#                   in /var/tmp has a name no one can know beforehand, mode 700, is checked at
#                   every use, and make clean leaves neither it nor the link; git ignores the link
#   release         a release from own inputs in a build folder of its own, given under a path
#                   outside ASCII (which make links to an ASCII one): a second make stops
#                   at the lock; the release stays when a plain make demo builds (only the
#                   program and driver) and runs the samples; make sign signs it where it lies,
#                   keeping its mode, and refuses other inputs and a tree changed since, whose
#                   change (bytes, not time) the next make rebuilds
set -euo pipefail
case_name="$1"; source="$2"; kit="$3"; build="$4"; scratch="$5"

rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
  echo "make-checks: $*" >&2
  exit 1
}

# make as a user runs it, not as the make that runs these tests: none of its flags or variables.
# These makes write only scratch folders (or, with -o, nothing of the builds the tests run on), so
# they run beside the make that holds the clone's lock (VARNHOLD_MAKE_LOCKED), as its steps do;
# run_unlocked_make takes the lock as a user's make does.
run_make() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES -u VARNHOLD_UNDER_MAKE VARNHOLD_MAKE_LOCKED=1 \
    make --no-print-directory -C "$source" JOBS=4 "$@" >"$scratch/make.log" 2>&1
}
run_unlocked_make() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES -u VARNHOLD_UNDER_MAKE -u VARNHOLD_MAKE_LOCKED \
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
    given=(-o native-tool WINDOWS_BUILD="$windows" PAYLOAD_DIR="$payload" RECORDINGS_DIR="$recordings")

    # Refused, never replaced by the sample.
    expect_make_failure_saying "PAYLOAD_DIR holds a ';'" -o native-tool windows WINDOWS_BUILD="$windows" \
      PAYLOAD_DIR="$own/a;b"
    expect_make_failure_saying "VARNHOLD_PAYLOAD_DIR: no such folder: $own/Bob's \"worst\" \$payload" \
      -o native-tool windows WINDOWS_BUILD="$windows" PAYLOAD_DIR="$own/Bob's \"worst\" \$payload"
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
    run_make windows -o native-tool WINDOWS_BUILD="$windows" PAYLOAD_IMAGE="$image" ||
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
      -o native-tool demo WINDOWS_BUILD="$build" INSTALL=/nonexistent
    mkdir -p "$scratch/it's mine"
    (
      export DISPLAY=:4242
      expect_make_failure_saying "demo: the display DISPLAY=:4242 can't be opened" \
        -o native-tool demo WINDOWS_BUILD="$build" INSTALL="$scratch/it's mine"
    )
    [ "$(cat "$demo/prefix/marker")" = "the last demo" ] || fail "the last demo was touched"
    ;;

  package)
    root=$(dirname "$build")
    packages=("$root"/kit/package/upgrade-kit_*.deb)
    [ -f "${packages[0]}" ] || fail "no package in $root/kit/package: run make package"
    deb="${packages[0]}"
    dpkg -x "$deb" "$scratch/root"
    version=$("$scratch/root/usr/bin/upgrade-kit" --version)
    [ "$version" = "$("$kit" --version)" ] || fail "the packaged tool says '$version'"
    if ldd "$scratch/root/usr/bin/upgrade-kit" | grep -q 'libasan\|libubsan'; then
      fail "the packaged tool is the sanitizer build"
    fi
    # lintian: no error or warning (the one override, for the program's own spelling, stands in
    # the package), and with the notes shown, nothing about hardening.
    lintian --fail-on error,warning --display-info "$deb" >"$scratch/lintian.log" 2>&1 ||
      { cat "$scratch/lintian.log" >&2; fail "lintian finds fault with the package"; }
    if grep -E '^[EW]: |hardening-' "$scratch/lintian.log"; then fail "lintian finds fault with the package"; fi
    doc="$scratch/root/usr/share/doc/upgrade-kit"
    [ -f "$doc/copyright" ] && [ -f "$doc/changelog.gz" ] || fail "no copyright or changelog in $doc"
    zcat "$scratch/root/usr/share/man/man1/upgrade-kit.1.gz" | grep -q '^\.SH COMMANDS' ||
      fail "no manual page upgrade-kit(1)"
    # The README for upgrade makers, whole: its sections, examples that call the tool from the
    # PATH, and every link to a section of its own leading to one.
    for section in "Building an upgrade from your own files" "From your files to a program to ship" \
      "Trust" "upgrade-kit" "upgrade-kit inspect"; do
      grep -qE "^#+ $section\$" "$doc/README.md" || fail "the installed README lacks the section $section"
    done
    if grep -nE '^(\$ )?(build/(native|kit)/tools/upgrade-kit|\$kit) ' "$doc/README.md"; then
      fail "the installed README calls upgrade-kit from a build folder"
    fi
    sed -n 's/^#\+ //p' "$doc/README.md" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g' >"$scratch/anchors"
    grep -o '](#[^)]*)' "$doc/README.md" | sed 's/^](#//; s/)$//' | sort -u | while read -r anchor; do
      grep -qx -- "$anchor" "$scratch/anchors" || fail "the installed README links to #$anchor, which it lacks"
    done
    # What apt would do with it here, also where upgrade-kit is installed: install it, with every
    # dependency found.
    apt-get install -s --reinstall "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt would not install it"; }
    grep -q '^Inst upgrade-kit ' "$scratch/apt.log" || { cat "$scratch/apt.log" >&2; fail "apt would not install it"; }
    # The same sources give the same bytes, in another build folder outside the source tree, and
    # that build writes nothing into the source tree.
    touch "$scratch/before"
    run_make package BUILD="$scratch/elsewhere" || { cat "$scratch/make.log" >&2; fail "make package BUILD=... failed"; }
    cmp "$deb" "$scratch/elsewhere/kit/package/${deb##*/}" || fail "two make package runs gave other bytes"
    written=$(find "$source" \( -path "$root" -o -path "$source/.git" \) -prune -o -newer "$scratch/before" -print)
    [ -z "$written" ] || fail "make package BUILD=... wrote into the source tree: $written"
    ;;

  release)
    # A build folder of its own, with the native build of the tests (the kit the build runs). Its
    # path is outside ASCII, so make links it to a folder of an ASCII path and builds there.
    given_root="$scratch/Värnhold builds"
    touch "$scratch/before"
    root=$(bash "$source/scripts/build-root.sh" "$given_root" 2>"$scratch/make.log")
    expect_log_saying "it is a link to /var/tmp/varnhold-build-"
    [ "$(readlink -- "$given_root")" = "$root" ] || fail "$given_root is no link to $root"
    case "$root" in /var/tmp/varnhold-build-*) ;; *) fail "$given_root is no link to an ASCII folder" ;; esac
    trap 'rm -rf "$root"' EXIT
    ln -s "$(dirname "$(dirname "$kit")")" "$root/native"
    own="$scratch/release 1.19"
    mkdir -p "$own/payload/Bin" "$own/payload/Maps"
    printf 'one\n' >"$own/payload/Bin/mss32.dll"
    printf 'map\n' >"$own/payload/Maps/north.scn"
    "$kit" sample-recordings "$own/recordings" >/dev/null
    cp "$own/recordings/228.wav" "$own/recordings/229.wav"   # 8-bit where the game's is 16-bit
    inputs=(PAYLOAD_DIR="$own/payload" RECORDINGS_DIR="$own/recordings")

    # One make at a time: a second one stops at once, saying so, and builds nothing.
    flock -o "$root/.make.lock" sleep 60 &
    holder=$!
    sleep 0.5
    if run_unlocked_make -o native-tool windows BUILD="$given_root" "${inputs[@]}"; then
      kill "$holder"; fail "a second make went on beside the first"
    fi
    kill "$holder"
    expect_log_saying "make: another make is running with the build folder $root"
    [ ! -e "$root/release" ] || fail "the second make built something"

    # The release lands in release/ and remembers what it was built from.
    run_make -o native-tool windows BUILD="$given_root" "${inputs[@]}" || { cat "$scratch/make.log" >&2; fail "make windows with own inputs failed"; }
    release="$root/release/VarnholdUpgrade.exe"
    [ -f "$release" ] || fail "no release at $release"
    grep -qx "PAYLOAD_DIR=$own/payload" "$root/release/built-from.txt" || fail "the release does not remember its inputs"
    # The recording's warning, once and short: what goes in beside the game's own and the command
    # that converts it in place, no call stack.
    expect_log_saying "-- Recordings: 1 warning: a recording goes in byte for byte"
    expect_log_saying "229.wav: 8-bit PCM, mono, 22050 Hz; the game's own: 16-bit PCM, mono, 22050 Hz"
    expect_log_saying "cd '$own/recordings' && sox 229.wav -t wavpcm -e signed-integer -b 16 -c 1 -r 22050 229.converted.wav && mv 229.converted.wav 229.wav"
    [ "$(grep -c '229.wav: 8-bit' "$scratch/make.log")" = 1 ] || fail "the warning was not printed once"
    if grep -q "Call Stack" "$scratch/make.log"; then fail "the warning came with CMake's call stack"; fi
    [ ! -e "$root/release/tests/wine" ] || fail "the release built the tests"
    cp "$release" "$scratch/release.exe"

    # A plain make demo builds the program and its driver only, from the samples, beside the
    # release, and reports on the program it built.
    (
      export DISPLAY=
      run_make -o native-tool demo BUILD="$given_root"
    ) || { cat "$scratch/make.log" >&2; fail "make demo failed"; }
    expect_log_saying "every file matches the payload"
    cmp -s "$release" "$scratch/release.exe" || fail "a plain make demo replaced the release"
    [ -f "$root/windows/VarnholdUpgrade.exe" ] || fail "make demo built no program from the samples"
    if find "$root/windows/tests" -name '*_test.exe' | grep -q .; then fail "make demo built the tests"; fi

    # make sign signs the release where it lies, never building it, keeping its mode; other
    # inputs, or a payload file changed since the build, are refused and nothing is signed.
    bash "$source/tests/e2e/test-certificate.sh" "$scratch"
    sign=(sign BUILD="$given_root" PFX="$scratch/cert.pfx" PFX_PASSWORD_FILE="$scratch/password")
    expect_make_failure_saying "was built from PAYLOAD_DIR=$own/payload" \
      "${sign[@]}" PAYLOAD_DIR="$own/recordings" RECORDINGS_DIR="$own/recordings"
    expect_log_saying "not from the inputs given here: PAYLOAD_DIR=$own/recordings"
    cmp -s "$release" "$scratch/release.exe" || fail "a refused make sign changed the release"
    # Without the password file: nothing signed, and the variable named.
    expect_make_failure_saying "give the file that holds it: make sign PFX=... PFX_PASSWORD_FILE=file" \
      sign BUILD="$given_root" PFX="$scratch/cert.pfx"
    cmp -s "$release" "$scratch/release.exe" || fail "a failed make sign changed the release"
    mode=$(stat -c %a "$release")
    run_make "${sign[@]}" "${inputs[@]}" || { cat "$scratch/make.log" >&2; fail "make sign failed"; }
    expect_log_saying "signed $release"
    osslsigncode verify -CAfile "$scratch/cert.pem" -in "$release" >/dev/null 2>&1 || fail "the release is not signed"
    [ "$(stat -c %a "$release")" = "$mode" ] || fail "signing changed the mode $mode to $(stat -c %a "$release")"
    "$kit" extract "$release" "$scratch/signed" >/dev/null
    diff -r "$own/payload" "$scratch/signed/payload" || fail "make sign signed another program"

    # A mistyped input stops the make, which keeps the last good build's record: the signed
    # release is still the one to sign.
    expect_make_failure_saying "VARNHOLD_RECORDINGS_DIR: no such folder: $own/recordings-con" \
      -o native-tool windows BUILD="$given_root" PAYLOAD_DIR="$own/payload" RECORDINGS_DIR="$own/recordings-con"
    expect_log_saying "once it has finished (until then the last one's record stays)"
    grep -qx "RECORDINGS_DIR=$own/recordings" "$root/release/built-from.txt" ||
      fail "a failed make lost the record of the last good build"
    run_make "${sign[@]}" || { cat "$scratch/make.log" >&2; fail "make sign after a failed make refused"; }
    expect_log_saying "signed $release"

    # Three bytes changed with the time put back, as cp -p or tar x leave a file: sign refuses,
    # naming the file and the make that builds it again, and the next make rebuilds.
    touch -r "$own/payload/Bin/mss32.dll" "$scratch/time"
    printf 'two\n' >"$own/payload/Bin/mss32.dll"
    touch -r "$scratch/time" "$own/payload/Bin/mss32.dll"
    expect_make_failure_saying "the payload tree $own/payload changed since" "${sign[@]}"
    expect_log_saying "changed: Bin/mss32.dll"
    expect_log_saying "make windows PAYLOAD_DIR='$own/payload' RECORDINGS_DIR='$own/recordings'"
    run_make -o native-tool windows BUILD="$given_root" "${inputs[@]}" || { cat "$scratch/make.log" >&2; fail "make windows failed"; }
    # A successful make tells it too, once.
    [ "$(grep -c '229.wav: 8-bit' "$scratch/make.log")" = 1 ] || fail "a later make did not print the warning once"
    "$kit" extract "$release" "$scratch/rebuilt" >/dev/null
    diff -r "$own/payload" "$scratch/rebuilt/payload" || fail "a changed file with its old time was not rebuilt"
    # A program other than the one its last finished build made is refused.
    printf 'x' >>"$release"
    expect_make_failure_saying "is not the program that its last finished build made" "${sign[@]}"
    # All of it under BUILD: nothing was written into the source tree.
    written=$(find "$source" \( -path "$source/build" -o -path "$(dirname "$build")" -o -path "$source/.git" \) -prune \
      -o -newer "$scratch/before" -print)
    [ -z "$written" ] || fail "a make with BUILD=... wrote into the source tree: $written"
    ;;

  build-folder)
    # The build folder of a checkout under a path outside ASCII, a link to a folder in /var/tmp:
    # of a name no one can know beforehand, checked at every use, and gone with make clean.
    mkdir -p "$scratch/Värnhold"
    given_root="$scratch/Värnhold/build"
    root=$(bash "$source/scripts/build-root.sh" "$given_root" 2>"$scratch/make.log")
    trap 'rm -rf "$root" "${again:-}" "${next:-}"' EXIT
    expect_log_saying "it is a link to /var/tmp/varnhold-build-"
    [ "$(readlink -- "$given_root")" = "$root" ] || fail "$given_root is no link to $root"
    [ "$(stat -c %a "$root")" = 700 ] || fail "$root has the mode $(stat -c %a "$root"), not 700"
    # The same path, cleaned and linked again, gets another name: none is derived from the path.
    bash "$source/scripts/build-root.sh" --clean "$given_root"
    [ ! -e "$root" ] && [ ! -L "$given_root" ] || fail "--clean left $root or the link $given_root"
    again=$(bash "$source/scripts/build-root.sh" "$given_root" 2>/dev/null)
    [ "$again" != "$root" ] || fail "the same path got the same folder name $root again"
    # Every use looks again: a folder others may write to, or a link in its place, is refused.
    chmod 770 "$again"
    if bash "$source/scripts/build-root.sh" "$given_root" >/dev/null 2>"$scratch/make.log"; then
      fail "a folder others may write to was used for the builds"
    fi
    expect_log_saying "is not a folder of this user's that only it may write to"
    chmod 755 "$again"
    [ "$(bash "$source/scripts/build-root.sh" "$given_root" 2>/dev/null)" = "$again" ] ||
      fail "the folder of this user's, written by it alone, was not used"
    [ "$(stat -c %a "$again")" = 700 ] || fail "$again was left with the mode $(stat -c %a "$again")"
    mv "$again" "$again.moved"
    ln -s "$again.moved" "$again"
    if bash "$source/scripts/build-root.sh" "$given_root" >/dev/null 2>"$scratch/make.log"; then
      rm "$again"; mv "$again.moved" "$again"; fail "a link in the folder's place was used for the builds"
    fi
    rm "$again"; mv "$again.moved" "$again"
    expect_log_saying "is not a folder of this user's that only it may write to"
    # A link whose folder is gone gets a new folder, of a new name.
    rmdir "$again"
    next=$(bash "$source/scripts/build-root.sh" "$given_root" 2>/dev/null)
    [ "$next" != "$again" ] && [ -d "$next" ] && [ "$(readlink -- "$given_root")" = "$next" ] ||
      fail "a link whose folder was gone was not given a new one"
    # make clean leaves neither the link nor the folder; the next make makes one of mode 700.
    run_make clean BUILD="$given_root" || { cat "$scratch/make.log" >&2; fail "make clean failed"; }
    [ ! -e "$next" ] && [ ! -L "$given_root" ] || fail "make clean left $next or the link $given_root"
    (umask 022 && run_unlocked_make setup-kit BUILD="$given_root") ||
      { cat "$scratch/make.log" >&2; fail "make setup-kit failed"; }
    next=$(readlink -- "$given_root")
    [ "$(stat -c %a "$next")" = 700 ] || fail "after make clean, the next make made $next with the mode $(stat -c %a "$next")"
    # git sees the link as ignored, as it sees a build folder.
    git init -q "$scratch/Värnhold"
    cp "$source/.gitignore" "$scratch/Värnhold/.gitignore"
    [ -z "$(git -C "$scratch/Värnhold" status --porcelain --untracked-files=all -- build)" ] ||
      fail ".gitignore does not match the build link"
    ;;

  *)
    echo "make-checks: unknown case '$case_name'" >&2
    exit 2
    ;;
esac
rm -rf "$scratch"
