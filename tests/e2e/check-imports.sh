#!/usr/bin/env bash
# check-imports.sh OBJDUMP PROGRAM: the program is a 32-bit Windows GUI executable (PE32, subsystem
# Windows GUI) that imports from no DLL but KERNEL32, USER32, GDI32, ADVAPI32 and msvcrt.
set -euo pipefail
objdump="$1"
program="$2"
allowed="kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll"

headers=$("$objdump" -p "$program")
failed=0

if ! grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers"; then
  echo "check-imports: $program is not PE32 (32-bit):" >&2
  grep -E '^Magic' <<<"$headers" >&2 || true
  failed=1
fi
if ! grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]+\(Windows GUI\)' <<<"$headers"; then
  echo "check-imports: $program is not a Windows GUI program:" >&2
  grep -E '^Subsystem' <<<"$headers" >&2 || true
  failed=1
fi

# Both the import table and the delay-load table name their DLLs this way.
dlls=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$headers" | tr -d '\r' | tr 'A-Z' 'a-z' | sort -u)
if [ -z "$dlls" ]; then
  echo "check-imports: no imports found in $program" >&2
  failed=1
fi
for dll in $dlls; do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "check-imports: $program imports $dll" >&2; failed=1 ;;
  esac
done

if [ $failed -eq 0 ]; then
  echo "check-imports: PE32, Windows GUI, imports:" $dlls
fi
exit $failed
