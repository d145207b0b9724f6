#!/usr/bin/env bash
# Makes the Linux packages with CPack and reads them. The .deb: its
# dependencies come from dpkg-shlibdeps (duxam-run needs SQLite and the C
# and C++ runtimes); it installs under /usr, its libraries in the multiarch
# folder LIBDIR; lintian finds no error and no warning in it (the
# informational tags are printed); it has no maintainer script, so that in a
# throwaway root `dpkg -r` removes it whole and a purge after it, or instead
# of it, leaves the root as it was; and, when HARDENING is 1 (an optimised
# build with DUXAM_HARDENING), its installed binaries carry the
# distribution's hardening. In both, every local link of the installed
# README and manuals finds its file. The tarball unpacks into a prefix from
# which duxam-run runs the sample payroll with the module beside it.
# usage: check_linux_packages.sh CPACK CPACK_CONFIG VERSION LIBDIR HARDENING
set -euo pipefail
here=$(dirname "$0")
cpack=$1 config=$2 version=$3 libdir=$4 hardening=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "check_linux_packages.sh: $*" >&2; failed=1; }

"$cpack" --config "$config" -B "$work/packages" >"$work/cpack.log" || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work/packages" -maxdepth 1 -name "duxam_${version}_*.deb")
tarball=$(find "$work/packages" -maxdepth 1 -name "duxam-$version-linux-*.tar.gz")
[ -n "$deb" ] && [ -n "$tarball" ] || { ls "$work/packages" >&2; echo "check_linux_packages.sh: a package is missing" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
depended=$(sed 's/, /\n/g' <<<"$depends" | awk '{print $1}')
for package in libc6 libstdc++6 libsqlite3-0; do
  grep -qxF "$package" <<<"$depended" || fail "the .deb does not depend on $package: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/duxam-run ./usr/$libdir/duxam/libduxam.so ./usr/$libdir/duxam/libzd90.so \
    ./usr/include/duxam.h ./usr/include/zd90_fields.h ./usr/share/duxam/schema.sql ./usr/share/duxam/sample_payroll.sql \
    ./usr/$libdir/cmake/duxam/duxamConfig.cmake ./usr/$libdir/pkgconfig/duxam.pc \
    ./usr/share/man/man1/duxam-run.1.gz ./usr/share/bash-completion/completions/duxam-run \
    ./usr/share/doc/duxam/changelog.gz ./usr/share/doc/duxam/copyright; do
  grep -qx "$file" <<<"$contents" || fail "the .deb has no $file"
done
# The manuals beside the README that links them.
grep -qx ./usr/share/doc/duxam/docs/module-behaviour.md <<<"$contents" ||
  fail "the .deb has no docs/module-behaviour.md beside its README"
dpkg-deb -e "$deb" "$work/control"
scripts=$(cd "$work/control" && ls -d preinst postinst prerm postrm 2>/dev/null) || true
[ -z "$scripts" ] || fail "the .deb has maintainer scripts:" $scripts
# The changelog's latest entry is this version's (marked +unreleased before
# its release).
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/duxam/changelog.gz | gunzip >"$work/changelog"
latest=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$latest" = "$version" ] || [ "$latest" = "$version+unreleased" ] ||
  fail "the .deb's changelog starts with version $latest, not $version"

# lintian: no error, no warning; no hardening tag at any level (in a
# hardened build).
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || fail "lintian on the .deb:"$'\n'"$(cat "$work/lintian.log")"
[ "$hardening" -eq 0 ] || ! grep -q ' hardening-' "$work/lintian.log" || fail "lintian finds the .deb's binaries unhardened:"$'\n'"$(grep ' hardening-' "$work/lintian.log")"
grep '^I: ' "$work/lintian.log" | sed 's/^/check_linux_packages.sh: lintian (informational): /' >&2 || true

# Install, remove and purge in a throwaway root. dpkg needs root there, as
# on CI; fakeroot stands in for it otherwise. The machine's own packages are
# not in that root: their absence is forced past.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
# dpkg wants ldconfig and start-stop-daemon on the PATH, which a user's may lack.
in_root() { PATH=$PATH:/usr/sbin:/sbin "${as_root[@]}" dpkg --root="$root" --log="$work/dpkg.log" --force-depends "$@" >>"$work/dpkg.out" 2>&1 || fail "dpkg $* failed:"$'\n'"$(cat "$work/dpkg.out")"; }
status() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status}' duxam 2>/dev/null || echo not-installed; }
# The root's files and folders, dpkg's own records left out.
files() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
files >"$work/empty"

in_root -i "$deb"
[ "$(status)" = installed ] || fail "after dpkg -i the package is $(status)"
installed_run=$root/usr/bin/duxam-run
[ "$("$installed_run" --version 2>/dev/null | head -n 1)" = "duxam-run $version" ] ||
  fail "the installed duxam-run does not run"
[[ $("$installed_run" --version 2>/dev/null | sed -n 2p) == "module: $root/usr/$libdir/duxam/libduxam.so "* ]] ||
  fail "the installed duxam-run does not find the installed module: $("$installed_run" --version 2>&1 | sed -n 2p)"
bash "$here/check_links.sh" "$root/usr/share/doc/duxam" || fail "the .deb's README or manuals link a file it lacks"

# The distribution's hardening, as hardening-check reads the installed
# binaries: every one has full RELRO and immediate binding, the program is
# position-independent; duxam-run, which has buffers on its stack and calls
# libc functions that can be checked, has the stack protector and fortified
# calls (a library that has neither shows no trace of the flags).
hardened() {  # file, the hardening-check lines that must say yes
  local file=$1 line report missing=(); shift
  report=$(hardening-check "$file" 2>&1) || true
  for line in "$@"; do
    grep -q "^ $line: yes" <<<"$report" || missing+=("$line")
  done
  [ ${#missing[@]} -eq 0 ] || fail "${file#"$root"} lacks the hardening: ${missing[*]}"$'\n'"$report"
}
if [ "$hardening" -eq 1 ]; then
  hardened "$installed_run" "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding"
  for library in "$root/usr/$libdir/duxam/"*.so; do
    hardened "$library" "Read-only relocations" "Immediate binding"
  done
fi

# No postrm, no conffile: dpkg -r leaves nothing to purge.
in_root -r duxam
[ "$(status)" = not-installed ] || fail "after dpkg -r the package is $(status), not gone"
diff -u "$work/empty" <(files) >"$work/left" || fail "after dpkg -r the root holds:"$'\n'"$(cat "$work/left")"
in_root -P duxam
in_root -i "$deb"
in_root -P duxam
[ "$(status)" = not-installed ] || fail "after dpkg -P the package is $(status)"
diff -u "$work/empty" <(files) >"$work/left" || fail "after dpkg -P the root holds:"$'\n'"$(cat "$work/left")"

tar -xzf "$tarball" -C "$work"
prefix=$work/duxam-$version-linux-$(uname -m)
run=$prefix/bin/duxam-run
[ "$("$run" --version | head -n 1)" = "duxam-run $version" ] || fail "the tarball's duxam-run is not version $version"
bash "$here/check_links.sh" "$prefix/share/doc/duxam" || fail "the tarball's README or manuals link a file it lacks"
"$run" --init "$work/sample.db"
sqlite3 -bail "$work/sample.db" <"$prefix/share/duxam/sample_payroll.sql"
"$run" --format csv "$work/sample.db" 2026-01-M >"$work/rows.csv" 2>/dev/null ||
  fail "the tarball's duxam-run cannot run the sample period"
[ "$(wc -l <"$work/rows.csv")" -gt 1 ] || fail "the tarball's duxam-run posted no row"
exit $failed
