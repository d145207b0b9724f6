#!/usr/bin/env bash
# Reads the export and import tables of the Windows DLLs as the host's loader
# sees them. DUXAM.dll exports DUXAM and nothing else; each stand-in exports,
# undecorated, exactly the functions its public header declares; the module
# imports our libraries by the names the host ships them under; and no DLL
# needs a runtime DLL that a plain Windows system lacks.
#   check_windows_tables.sh OBJDUMP DLL_DIR INCLUDE_DIR
set -euo pipefail
objdump=$1 dll_dir=$2 include_dir=$3
failed=0
fail() { echo "$*" >&2; failed=1; }

exports_of() {
  # The names after the "[Ordinal/Name Pointer] Table" heading.
  "$objdump" -p "$1" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                           on && /^\t\[ *[0-9]+\]/ {print $NF; next}
                           on {on = 0}' | sort
}
imports_of() { "$objdump" -p "$1" | sed -n 's/^\tDLL Name: //p' | sort; }
declared_in() {
  sed -n 's/^PLATFORM_API .*PLATFORM_CALL \([A-Z0-9_]*\)(.*/\1/p' "$include_dir/$1" | sort
}

check_exports() {
  local dll=$1 expected=$2 actual
  actual=$(exports_of "$dll_dir/$dll")
  [ "$actual" = "$expected" ] ||
    fail "$dll exports:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
}

check_exports DUXAM.dll DUXAM
check_exports ZD90.dll "$(declared_in zd90.h)"
check_exports KVRT.dll "$(declared_in kvrt.h)"
check_exports HOSTRT.dll "$(declared_in hostrt.h)"

# What the system gives every process; anything else is ours or a runtime
# DLL that must have been linked in.
system_dlls="KERNEL32.dll msvcrt.dll"
ours="HOSTRT.dll KVRT.dll ZD90.dll"
for dll in DUXAM.dll $ours; do
  for imported in $(imports_of "$dll_dir/$dll"); do
    case " $system_dlls $ours " in
      *" $imported "*) ;;
      *) fail "$dll imports $imported, which is neither the system's nor one of ours by its name" ;;
    esac
  done
done
module_imports=$(imports_of "$dll_dir/DUXAM.dll")
for lib in $ours; do
  grep -qx "$lib" <<<"$module_imports" || fail "DUXAM.dll does not import $lib"
done
exit $failed
