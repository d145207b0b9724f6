#!/usr/bin/env bash
# Builds and runs the integrator's project of tests/consumer against DUXAM:
#   installed  from a prefix installed from BUILD and then moved: through
#              find_package(duxam CONFIG) and through pkg-config; and, with
#              --duxam-run, the moved prefix's duxam-run on its own sample
#              payroll, against the build tree's duxam-run
#   embedded   from the sources, by add_subdirectory: only the module and
#              the stand-ins, with none of the batch host's or the tests'
#              dependencies looked for
# usage: check_consumer.sh installed|embedded --build=DIR --source=DIR
#   --version=X.Y.Z --cc=C --cxx=CXX [--cflags=..] [--cxxflags=..]
#   [--ldflags=..] [--duxam-run=PATH]
set -euo pipefail
mode=$1; shift
cflags="" cxxflags="" ldflags="" duxam_run=""
for arg in "$@"; do
  case $arg in
    --build=*) build=${arg#*=} ;;
    --source=*) source=${arg#*=} ;;
    --version=*) version=${arg#*=} ;;
    --cc=*) cc=${arg#*=} ;;
    --cxx=*) cxx=${arg#*=} ;;
    --cflags=*) cflags=${arg#*=} ;;
    --cxxflags=*) cxxflags=${arg#*=} ;;
    --ldflags=*) ldflags=${arg#*=} ;;
    --duxam-run=*) duxam_run=${arg#*=} ;;
    *) echo "check_consumer.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_consumer.sh: $*" >&2; exit 1; }

# The consumer built as the machine's build builds: the same compilers and
# flags (a sanitizer build's libraries need the sanitizer's runtime first).
configure_consumer() {
  cmake -S "$source/tests/consumer" -B "$work/consumer" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "$@" >"$work/configure.log" ||
    { cat "$work/configure.log" >&2; fail "the consumer project does not configure"; }
}
build_and_run_consumer() {
  cmake --build "$work/consumer" -j2 >"$work/build.log" || { cat "$work/build.log" >&2; fail "the consumer does not build"; }
  "$work/consumer/consumer" || fail "the consumer's call of the module failed"
}

# Fails unless the command loads the module and the three stand-ins, each
# from below DIR (the dynamic loader's report names the file it runs).
check_loaded_from() {
  local dir=$1 what=$2 loaded library
  shift 2
  loaded=$(LD_DEBUG=libs "$@" 2>&1 >/dev/null |
    sed -n 's/.*calling init: \(.*\/lib\(duxam\|zd90\|kvrt\|hostrt\)\.so\)$/\1/p' | sort -u)
  [ "$(grep -c . <<<"$loaded")" -eq 4 ] || fail "$what does not load the module and the stand-ins:"$'\n'"$loaded"
  while read -r library; do
    case $library in
      "$dir"/*) ;;
      *) fail "$what loads $library, not its own" ;;
    esac
  done <<<"$loaded"
}

check_installed() {
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  # Nothing of the first place may be left in the files: move the prefix.
  mv "$work/prefix" "$work/moved"
  local prefix=$work/moved

  # Every installed binary finds our libraries relative to itself.
  local binary runpath
  for binary in "$prefix"/bin/* "$prefix"/lib*/duxam/*.so "$prefix"/lib/*/duxam/*.so; do
    [ -e "$binary" ] || continue
    runpath=$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    case $runpath in
      '$ORIGIN'*) ;;
      *) fail "$binary has the run path '$runpath', not one relative to \$ORIGIN" ;;
    esac
  done

  configure_consumer -DCMAKE_PREFIX_PATH="$prefix" -DDUXAM_EXPECTED_VERSION="$version"
  build_and_run_consumer

  local pc
  pc=$(find "$prefix" -name duxam.pc) || true
  [ -n "$pc" ] || fail "no duxam.pc installed"
  export PKG_CONFIG_PATH=${pc%/duxam.pc}
  [ "$(pkg-config --modversion duxam)" = "$version" ] || fail "duxam.pc gives version $(pkg-config --modversion duxam)"
  # shellcheck disable=SC2046,SC2086
  "$cc" $cflags $(pkg-config --cflags duxam) -I"$source/tests/c_host" \
    -DDUXAM_MODULE_PATH="\"$(pkg-config --variable=module duxam)\"" \
    "$source/tests/consumer/consumer.c" $(pkg-config --libs duxam) -ldl $ldflags -o "$work/pc_consumer"
  "$work/pc_consumer" || fail "the consumer linked through pkg-config failed"

  [ -n "$duxam_run" ] || return 0
  local run=$prefix/bin/duxam-run
  # The version, then the module it would load: the prefix's own.
  local told
  told=$("$run" --version)
  [ "$(head -n 1 <<<"$told")" = "duxam-run $version" ] || fail "duxam-run --version gives '$told'"
  [[ $(sed -n 2p <<<"$told") == "module: $prefix/"*"/libduxam.so (the one beside the program)" ]] ||
    fail "duxam-run --version names another module: '$told'"
  # The build tree's programs, moved too: a copy of its duxam-run, module and
  # stand-ins in the same folders elsewhere.
  mkdir "$work/moved-tree"
  (cd "$build" && cp --parents batch/duxam-run module/libduxam.so platform/lib*.so "$work/moved-tree/")
  "$run" --init "$work/installed.db"
  sqlite3 -bail "$work/installed.db" <"$prefix/share/duxam/sample_payroll.sql"
  cp "$work/installed.db" "$work/built.db"
  cp "$work/installed.db" "$work/moved-tree.db"
  check_loaded_from "$prefix" "the installed duxam-run" "$run" --dry-run "$work/installed.db" 2026-01-M
  check_loaded_from "$work/moved-tree" "the moved build tree's duxam-run" \
    "$work/moved-tree/batch/duxam-run" --dry-run "$work/moved-tree.db" 2026-01-M
  local period
  for period in 2026-01-M 2026-01-Q2; do
    # No --module: each duxam-run finds the module beside itself.
    "$duxam_run" --format csv "$work/built.db" "$period" >"$work/built.csv" 2>/dev/null
    "$run" --format csv "$work/installed.db" "$period" >"$work/installed.csv" 2>/dev/null ||
      fail "the installed duxam-run failed on $period"
    [ -s "$work/installed.csv" ] && cmp -s "$work/installed.csv" "$work/built.csv" ||
      fail "the installed duxam-run posts other rows for $period than the build tree's"
    "$work/moved-tree/batch/duxam-run" --format csv "$work/moved-tree.db" "$period" >"$work/moved-tree.csv" 2>/dev/null ||
      fail "the moved build tree's duxam-run failed on $period"
    cmp -s "$work/moved-tree.csv" "$work/built.csv" ||
      fail "the moved build tree's duxam-run posts other rows for $period than the build tree's"
  done
}

check_embedded() {
  configure_consumer -DDUXAM_SOURCE_DIR="$source" -DDUXAM_WARNINGS_AS_ERRORS=ON
  local cache=$work/consumer/CMakeCache.txt option package
  for option in DUXAM_BUILD_TESTS DUXAM_BUILD_BENCHMARKS DUXAM_BUILD_BATCH DUXAM_INSTALL; do
    grep -qx "$option:BOOL=OFF" "$cache" || fail "embedded, $option is not OFF by default"
  done
  for package in SQLite3_INCLUDE_DIR CLI11_DIR nlohmann_json_DIR GTest_DIR benchmark_DIR; do
    ! grep -q "^$package:" "$cache" || fail "embedded, the build looked for $package"
  done
  build_and_run_consumer
}

case $mode in
  installed) check_installed ;;
  embedded) check_embedded ;;
  *) fail "unknown mode $mode" ;;
esac
