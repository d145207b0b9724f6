#!/usr/bin/env bash
# Makes the Windows zip with CPack and reads it as an integrator gets it:
# exactly the four DLLs, their import libraries for MinGW and MSVC and .def
# files, the headers, WINDOWS.md, README, the module's two manuals (docs/)
# and LICENSE; each DLL stripped, naming its debug information file (beside
# the zip, not in it) in its debug link, and carrying a version resource
# with the project's version; each MSVC import library importing, for every
# export of the .def file, the undecorated name. Then WINDOWS.md as an integrator follows it: its record
# table against zd90.h, its C example built by its MinGW commands against
# the zip alone and run under wine with the zip's DLLs beside it; and a
# program linked with the zip's MSVC import libraries alone.
# usage: check_windows_zip.sh --cpack=CPACK --config=CPACK_CONFIG
#   --windres=WINDRES --objdump=OBJDUMP --readobj=LLVM_READOBJ --cc=MINGW_CC
#   --version=VERSION --include=INCLUDE_DIR -- WINE_COMMAND...
set -euo pipefail
while [ $# -gt 0 ]; do
  case $1 in
    --cpack=*) cpack=${1#*=} ;;
    --config=*) config=${1#*=} ;;
    --windres=*) windres=${1#*=} ;;
    --objdump=*) objdump=${1#*=} ;;
    --readobj=*) readobj=${1#*=} ;;
    --cc=*) cc=${1#*=} ;;
    --version=*) version=${1#*=} ;;
    --include=*) include_dir=${1#*=} ;;
    --) shift; break ;;
    *) echo "check_windows_zip.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
wine=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "check_windows_zip.sh: $*" >&2; failed=1; }

"$cpack" --config "$config" -B "$work/packages" >"$work/cpack.log" || { cat "$work/cpack.log" >&2; exit 1; }
top=duxam-$version-windows-i686
zip=$work/packages/$top.zip
[ -f "$zip" ] || { echo "check_windows_zip.sh: no $top.zip" >&2; ls "$work/packages" >&2; exit 1; }

dlls="DUXAM HOSTRT KVRT ZD90"
expected=$(
  echo "$top/README.md"
  echo "$top/LICENSE"
  echo "$top/WINDOWS.md"
  echo "$top/docs/module-behaviour.md"
  echo "$top/docs/rounding.md"
  for dll in $dlls; do
    echo "$top/bin/$dll.dll"
    echo "$top/lib/$dll.dll.a"
    echo "$top/lib/$dll.lib"
    echo "$top/lib/$dll.def"
  done
  for header in "$include_dir"/*.h; do echo "$top/include/${header##*/}"; done
)
# The files of the listing (length, date, time, name), folders left out.
actual=$(unzip -l "$zip" | awk 'NF == 4 && $1 ~ /^[0-9]+$/ && $4 !~ /\/$/ {print $4}' | sort)
[ "$actual" = "$(sort <<<"$expected")" ] ||
  fail "the zip holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$(sort <<<"$expected")"

unzip -q "$zip" -d "$work/unpacked"
for dll in $dlls; do
  file=$work/unpacked/$top/bin/$dll.dll
  [ -f "$file" ] || continue
  rc=$("$windres" -i "$file" -O rc)
  for value in "\"ProductName\", \"DUXAM\"" "\"FileVersion\", \"$version\"" \
      "\"ProductVersion\", \"$version\"" "\"OriginalFilename\", \"$dll.dll\""; do
    grep -qF "VALUE $value" <<<"$rc" || fail "$dll.dll: no $value in its version resource"
  done
  grep -qE 'VALUE "FileDescription", "[^"]+"' <<<"$rc" || fail "$dll.dll: no description in its version resource"
  numeric=${version//./, }
  grep -qx " FILEVERSION $numeric, 0" <<<"$rc" || fail "$dll.dll: FILEVERSION is not $numeric, 0"
  grep -qx " PRODUCTVERSION $numeric, 0" <<<"$rc" || fail "$dll.dll: PRODUCTVERSION is not $numeric, 0"

  sections=$("$objdump" -h "$file")
  ! grep -q ' \.debug_' <<<"$sections" || fail "$dll.dll is not stripped of its debug sections"
  grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$dll.dll has no debug link"
  debug=$work/packages/$dll.dll.debug
  if [ -f "$debug" ]; then
    grep -q ' \.debug_info ' <<<"$("$objdump" -h "$debug")" || fail "$dll.dll.debug holds no debug information"
    # The link names the file by its name alone (at most 16 characters: the
    # first line of the dump), as a debugger looks for it beside the DLL.
    "$objdump" -s -j .gnu_debuglink "$file" | grep -qF " $dll.dll.debug" ||
      fail "$dll.dll's debug link does not name $dll.dll.debug"
  else
    fail "no $dll.dll.debug beside the zip"
  fi
done

# The MSVC import libraries. For each export X of a DLL's .def file, one
# import member of the DLL's name, for code, defining the cdecl symbols _X
# and __imp__X and importing the name X. The name type says how the imported
# name comes from the symbol: noprefix and undecorate drop the underscore,
# name keeps it (a .lib importing _X links, and the program then fails at
# load).
exports_of_def() { awk '/^EXPORTS/ {on = 1; next} on && NF && $1 !~ /^;/ {print $1}' "$1"; }
import_members() {
  "$readobj" "$1" | awk '
    function flush() {
      if (member) {
        name = public
        if (type_of_name == "noprefix" || type_of_name == "undecorate") sub(/^[?@_]/, "", name)
        if (type_of_name == "undecorate") sub(/@.*/, "", name)
        print dll, type, public, imp, name
      }
      member = 0; public = ""; imp = ""
    }
    /^File:/ {flush(); dll = $2}
    /^Format: COFF-import-file/ {member = 1}
    member && /^Type:/ {type = $2}
    member && /^Name type:/ {type_of_name = $3}
    member && /^Symbol: __imp_/ {imp = $2; next}
    member && /^Symbol:/ {public = $2}
    END {flush()}' | sort
}
for dll in $dlls; do
  lib=$work/unpacked/$top/lib/$dll.lib
  [ -f "$lib" ] || continue
  expected=$(exports_of_def "$work/unpacked/$top/lib/$dll.def" |
    while read -r name; do echo "$dll.dll code _$name __imp__$name $name"; done | sort)
  actual=$(import_members "$lib")
  if [ -z "$expected" ] || [ "$actual" != "$expected" ]; then
    fail "$dll.lib imports (DLL, type, symbol, import symbol, imported name):"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
  fi
done

root=$work/unpacked/$top
guide=$root/WINDOWS.md
[ -f "$guide" ] || { echo "check_windows_zip.sh: no WINDOWS.md in the zip" >&2; exit 1; }

# The guide's record table: each row's record size, offset and (for a text)
# room are those zd90.h gives, as the compiler reads the zip's zd90.h; and
# every field zd90.h names is in the table.
table=$(awk -F '|' '$2 ~ /^ (MSP|CPR|CMP|TNM|TAB_N) $/ {
  for (i = 2; i <= 7; i++) gsub(/^ +| +$/, "", $i); print $2, $3, toupper($4), $5, $6, $7}' "$guide")
{
  echo '#include "zd90.h"'
  while read -r record size field offset type room; do
    size_macro=${record}_RECORD_SIZE
    [ "$record" = TAB_N ] && size_macro=TAB_N_ROW_SIZE
    room_test=1
    [ "$type" = CSTRING ] && room_test="${record}_${field}_ROOM == ${room:-0}"
    echo "typedef char row_${record}_${field}[($size_macro == $size && ${record}_${field}_OFFSET == $offset && $room_test) ? 1 : -1];"
  done <<<"$table"
} >"$work/table.c"
"$cc" -fsyntax-only -I "$root/include" "$work/table.c" 2>"$work/table.log" ||
  fail "WINDOWS.md's record table differs from zd90.h in:"$'\n'"$(grep -o 'row_[A-Za-z_]*' "$work/table.log" | sort -u)"
named=$(sed -n 's/^#define \([A-Z_]*\)_OFFSET .*/\1/p' "$include_dir/zd90.h" | sort)
listed=$(awk '{print $1 "_" $3}' <<<"$table" | sort)
[ "$named" = "$listed" ] || fail "WINDOWS.md's record table lists:"$'\n'"$listed"$'\n'"zd90.h names:"$'\n'"$named"

# The guide's C example, built by each of its MinGW commands (the compiler
# named as this build names it) in the unpacked zip, run with bin/'s DLLs
# beside it. It prints the additional charge's worked example: 3 % of
# 10,000 for 16 days, factor 2, divisor 1: (0.03 * 10000 * 16 * 2) / 1000.
run_beside_dlls() {
  local exe=$1 folder
  folder=$(mktemp -d "$work/run.XXXX")
  cp "$exe" "$root"/bin/*.dll "$folder/"
  "${wine[@]}" "$folder/${exe##*/}" | tr -d '\r'
}
sed -n '/^```c$/,/^```$/{/^```/d;p}' "$guide" >"$root/host.c"
[ -s "$root/host.c" ] || fail "WINDOWS.md has no C example"
commands=$(sed -n '/^```sh$/,/^```$/p' "$guide" | grep '^i686-w64-mingw32-gcc ' || true)
[ "$(grep -c . <<<"$commands")" -eq 2 ] || fail "WINDOWS.md does not give the two MinGW commands:"$'\n'"$commands"
while read -r command; do
  [ -n "$command" ] || continue
  rm -f "$root/host.exe"
  # shellcheck disable=SC2086
  (cd "$root" && "$cc" ${command#i686-w64-mingw32-gcc }) 2>"$work/example.log" ||
    { fail "WINDOWS.md's example does not build by '$command':"$'\n'"$(cat "$work/example.log")"; continue; }
  printed=$(run_beside_dlls "$root/host.exe") || fail "WINDOWS.md's example, built by '$command', failed"
  [ "$printed" = "ADC 9.6" ] || fail "WINDOWS.md's example, built by '$command', printed '$printed'"
done <<<"$commands"

# A program linked with the four MSVC import libraries alone, DUXAM.lib
# too, loads every DLL by the names they import and calls the module (its
# records empty: no row).
cat >"$work/linked.c" <<'PROGRAM'
#include "duxam.h"
#include "zd90.h"
int main(void) {
  DUXAM();
  return TAB_N_COUNT() == 0 ? 0 : 1;
}
PROGRAM
if "$cc" -I "$root/include" "$work/linked.c" "$root"/lib/*.lib -o "$work/linked.exe" 2>"$work/linked.log"; then
  run_beside_dlls "$work/linked.exe" >/dev/null || fail "a program linked with the MSVC import libraries does not run"
else
  fail "a program does not link with the MSVC import libraries:"$'\n'"$(cat "$work/linked.log")"
fi
exit $failed
