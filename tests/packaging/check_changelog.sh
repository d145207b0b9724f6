#!/usr/bin/env bash
# The release's version, set once in CMakeLists.txt, heads CHANGELOG.md
# (below the changes not yet released, "## Unreleased", if any).
# usage: check_changelog.sh CHANGELOG VERSION
set -euo pipefail
changelog=$1 version=$2
first=$(grep '^## ' "$changelog" | grep -vx -m1 '## Unreleased')
case $first in
  "## $version" | "## $version "*) ;;
  *) echo "check_changelog.sh: CHANGELOG.md starts with '$first', not version $version" >&2; exit 1 ;;
esac
