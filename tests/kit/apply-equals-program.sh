#!/usr/bin/env bash
# apply-equals-program.sh KIT DRIVER PROGRAM IMAGE WORK CHANGE: two copies of one demo
# installation (demo-installation.sh with CHANGE, and sounds/German spelt sounds/german, which
# both sides must find without regard to case); one is upgraded by PROGRAM under Wine, found
# through its uninstall entry and answered Yes, Yes, OK by the driver, the other by
# `upgrade-kit apply` natively (and verify, given the program, checks what it left). Twice over: after each run the two trees must be byte for byte
# the same, and both must report the same outcome, the folder aside.
# CHANGE proton-path: the installation as written, but where a Proton prefix keeps it: the
# program's copy inside its prefix's drive_c, apply's inside a drive_c of a Steam-like tree, both
# at the same C:\ path of 150 characters (which leaves the payload room), so that apply's native
# path is far longer than the program's limit while the path the program is given fits.
set -euo pipefail
kit="$1"; driver="$2"; program="$3"; image="$4"; work="$5"; change="$6"
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/scripts/wine-env.sh"

by_program="$work/by-program"
by_apply="$work/by-apply"
prefix=""

finish() {
  if [ -n "$prefix" ]; then
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
    rm -rf "$prefix"
  fi
}
trap finish EXIT

rm -rf "$work"
mkdir -p "$work"
prefix=$(wine_fresh_prefix)
export WINEPREFIX="$prefix"
install_change="$change"
if [ "$change" = proton-path ]; then
  install_change=none
  # C:\ + 146 characters + \ = 150.
  relative="Program Files (x86)/Steam/steamapps/common/$(printf 'Varnhold%.0s' $(seq 1 13))/Varnhold Gold Edition 1.14"
  relative="${relative:0:146}"
  by_program="$prefix/drive_c/$relative"
  by_apply="$work/steam/steamapps/compatdata/4711/pfx/drive_c/$relative"
  mkdir -p "$(dirname "$by_program")" "$(dirname "$by_apply")"
fi
bash "$top/tests/e2e/demo-installation.sh" "$kit" "$image" "$install_change" "$by_program" >/dev/null
mv "$by_program/sounds/German" "$by_program/sounds/german"
cp -a "$by_program" "$by_apply"

folder_windows="$(winepath -w "$by_program" 2>/dev/null)\\"
# The folder as apply gives it to the program's code: C:\ inside a drive_c, Z:\ elsewhere.
case "$by_apply" in
  */drive_c/*) apply_windows="C:\\${by_apply#*/drive_c/}\\" ;;
  *) apply_windows="Z:$by_apply\\" ;;
esac
apply_windows="${apply_windows//\//\\}"
wine_add_uninstall_entry "$folder_windows" "$work/uninstall.reg" >/dev/null

# The outcome text with the installation folder in front of its target replaced by %INSTALL%
# (the folder comes through the environment: awk -v would read its backslashes as escapes).
replace_folder='{ f = ENVIRON["FOLDER"]; i = index($0, f); if (i) $0 = substr($0, 1, i - 1) "%INSTALL%" substr($0, i + length(f)); print }'
outcome_of_program() {
  tr -d '\r' <"$1" | grep '^message "VH patch": ' | tail -1 | sed 's/^message "VH patch": //' |
    FOLDER="$folder_windows" awk "$replace_folder"
}
# The program's message among apply's lines (its totals follow a success).
outcome_of_apply() {
  grep -E '^(Varnhold Upgrade successfully installed!|An error occured while writing files! : )' "$1" | tail -1 |
    FOLDER="$apply_windows" awk "$replace_folder"
}

for run in 1 2; do
  "$top/scripts/with-xvfb.sh" 1024x768x24 \
    bash -c 'wine "$1" --answer "$2"; rc=$?; wineserver -k; wineserver -w; exit $rc' - "$driver" "$program" \
    >"$work/program.$run.log" 2>&1 || { cat "$work/program.$run.log"; echo "run $run: the program did not end well"; exit 1; }
  apply_rc=0
  "$kit" apply "$program" "$by_apply" >"$work/apply.$run.log" 2>"$work/apply.$run.err" || apply_rc=$?
  said_program=$(outcome_of_program "$work/program.$run.log")
  said_apply=$(outcome_of_apply "$work/apply.$run.log")
  echo "run $run: the program said: $said_program"
  echo "run $run: apply said (exit $apply_rc): $said_apply"
  if [ "$change" = proton-path ] && [ "$folder_windows" != "$apply_windows" ]; then
    echo "the program was given $folder_windows, apply $apply_windows"; exit 1
  fi
  if [ -z "$said_program" ] || [ "$said_program" != "$said_apply" ]; then
    echo "run $run: the outcomes differ"; cat "$work/apply.$run.err"; exit 1
  fi
  case "$said_apply" in
    "Varnhold Upgrade successfully installed!") expected_rc=0 ;;
    *) expected_rc=1 ;;
  esac
  if [ "$apply_rc" != "$expected_rc" ]; then echo "run $run: apply exited $apply_rc"; exit 1; fi
  if ! diff -r --no-dereference "$by_program" "$by_apply"; then
    echo "run $run: the installations differ"; exit 1
  fi
  echo "run $run: both installations are byte for byte the same"
done
# verify, given the program, finds what the program left: every payload file and each recording
# in its archive after a whole run; where the run stopped, what is missing.
verify_rc=0
"$kit" verify "$program" "$by_program" >"$work/verify.log" 2>&1 || verify_rc=$?
case "$change" in
  none | proton-path)
    if [ $verify_rc != 0 ] || ! grep -q "^6 recordings checked: each archive holds its recording under its identifier" "$work/verify.log"; then
      cat "$work/verify.log"; echo "verify does not find the upgrade the program made"; exit 1
    fi ;;
  without-voices)
    if [ $verify_rc != 1 ] || ! grep -qF 'differs or missing: sounds\German\voices.mrf entry 0x10000038 (WAVE 250)' "$work/verify.log"; then
      cat "$work/verify.log"; echo "verify does not name the missing archive"; exit 1
    fi ;;
esac
echo "verify: $(tail -1 "$work/verify.log")"
rm -rf "$work"
