#!/usr/bin/env bash
# The module exports DUXAM and nothing else, and is bound by name to the
# three platform libraries.
set -euo pipefail
module=$1
exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
if [ "$exports" != "DUXAM" ]; then
  echo "exports other than DUXAM:" >&2
  echo "$exports" >&2
  exit 1
fi
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libzd90.so libkvrt.so libhostrt.so; do
  grep -qx "$lib" <<<"$needed" || { echo "$lib is not needed by $module" >&2; exit 1; }
done
