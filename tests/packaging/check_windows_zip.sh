#!/usr/bin/env bash
# Makes the Windows zip with CPack and reads it as an integrator gets it:
# exactly the four DLLs, their import libraries and .def files, the headers,
# README and LICENSE; each DLL stripped, naming its debug information file
# (beside the zip, not in it) in its debug link, and carrying a version
# resource with the project's version.
# usage: check_windows_zip.sh CPACK CPACK_CONFIG WINDRES OBJDUMP VERSION INCLUDE_DIR
set -euo pipefail
cpack=$1 config=$2 windres=$3 objdump=$4 version=$5 include_dir=$6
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
  for dll in $dlls; do
    echo "$top/bin/$dll.dll"
    echo "$top/lib/$dll.dll.a"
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
exit $failed
