#!/usr/bin/env bash
# Makes the Linux packages with CPack and reads them: the .deb's
# dependencies come from dpkg-shlibdeps (duxam-run needs SQLite and the C
# and C++ runtimes) and it installs under /usr; the tarball unpacks into a
# prefix from which duxam-run runs the sample payroll with the module
# beside it.
# usage: check_linux_packages.sh CPACK CPACK_CONFIG VERSION
set -euo pipefail
cpack=$1 config=$2 version=$3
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
for file in ./usr/bin/duxam-run ./usr/lib/duxam/libduxam.so ./usr/lib/duxam/libzd90.so \
    ./usr/include/duxam.h ./usr/include/zd90_fields.h ./usr/share/duxam/schema.sql ./usr/share/duxam/sample_payroll.sql \
    ./usr/lib/cmake/duxam/duxamConfig.cmake ./usr/lib/pkgconfig/duxam.pc \
    ./usr/share/man/man1/duxam-run.1 ./usr/share/bash-completion/completions/duxam-run; do
  grep -qx "$file" <<<"$contents" || fail "the .deb has no $file"
done
# The manuals beside the README that links them.
grep -qx ./usr/share/doc/duxam/docs/module-behaviour.md <<<"$contents" ||
  fail "the .deb has no docs/module-behaviour.md beside its README"

tar -xzf "$tarball" -C "$work"
prefix=$work/duxam-$version-linux-$(uname -m)
run=$prefix/bin/duxam-run
[ "$("$run" --version | head -n 1)" = "duxam-run $version" ] || fail "the tarball's duxam-run is not version $version"
"$run" --init "$work/sample.db"
sqlite3 -bail "$work/sample.db" <"$prefix/share/duxam/sample_payroll.sql"
"$run" --format csv "$work/sample.db" 2026-01-M >"$work/rows.csv" 2>/dev/null ||
  fail "the tarball's duxam-run cannot run the sample period"
[ "$(wc -l <"$work/rows.csv")" -gt 1 ] || fail "the tarball's duxam-run posted no row"
exit $failed
