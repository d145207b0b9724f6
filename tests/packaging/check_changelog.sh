#!/usr/bin/env bash
# The release's version, set once in CMakeLists.txt, heads CHANGELOG.md;
# above it may stand only the changes not yet released, "## Unreleased".
# usage: check_changelog.sh CHANGELOG VERSION
set -euo pipefail
changelog=$1 version=$2
first=$(awk '/^## / && $0 != "## Unreleased" { print; exit }' "$changelog")
case $first in
  "## $version" | "## $version "*) ;;
  *) echo "check_changelog.sh: CHANGELOG.md starts with '$first', not version $version" >&2; exit 1 ;;
esac
