#!/usr/bin/env bash
# The batch host's parts include one another only as docs/layout.md's table
# "part | may include" allows: every `#include "batch/..."` of a file under
# batch/ names its own part, a part its part's row lists, or one of the
# words beside the folders (a file directly in batch/).
# usage: check_includes.sh SOURCE_DIR
set -euo pipefail
top=$1
layout=$top/docs/layout.md

# The table's rows: "| `part/` | `other/`, `other/` |" (or "none ...").
declare -A allowed=()
parts=()
while IFS=$'\t' read -r part list; do
  parts+=("$part")
  allowed[$part]=$list
done < <(awk -F'|' '
  /^\| part \| may include \|/ { in_table = 1; next }
  in_table && !/^\|/ { exit }
  in_table && /^\|---/ { next }
  in_table {
    n = split($2, names, "`"); list = ""
    m = split($3, others, "`")
    for (j = 2; j <= m; j += 2) if (others[j] ~ /\/$/) list = list " " others[j]
    for (i = 2; i <= n; i += 2) printf "%s\t%s\n", names[i], list
  }' "$layout")
[ ${#parts[@]} -gt 0 ] || { echo "check_includes.sh: no 'part | may include' table in docs/layout.md" >&2; exit 1; }

# The part a path under batch/ belongs to: the longest part that starts it;
# none for a file directly in batch/ (the words beside the folders).
part_of() {
  local path=${1#batch/} best="" p
  for p in "${parts[@]}"; do
    [[ $path == "$p"* && ${#p} -gt ${#best} ]] && best=$p
  done
  echo "$best"
}

failed=0
cd "$top"
while IFS= read -r file; do
  from=$(part_of "$file")
  if [ -z "$from" ]; then
    [[ $file == batch/*/* ]] && { echo "check_includes.sh: $file is in no part of docs/layout.md" >&2; failed=1; }
    continue
  fi
  while IFS= read -r included; do
    to=$(part_of "$included")
    [ -z "$to" ] && continue
    [ "$to" = "$from" ] && continue
    case " ${allowed[$from]} " in *" $to "*) continue ;; esac
    echo "check_includes.sh: $file ($from) includes $included ($to), which docs/layout.md does not allow" >&2
    failed=1
  done < <(sed -n 's/^#include "\(batch\/[^"]*\)".*/\1/p' "$file")
done < <(find batch -name "*.cpp" -o -name "*.hpp" | sort)
exit $failed
