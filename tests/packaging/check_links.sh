#!/usr/bin/env bash
# Every local link of the README and the manuals beside it (DIR/README.md,
# DIR/docs/*.md), `[text](path)` or `[text](path#part)`, names a file or
# folder that is there, taken from the linking file's folder. Links with a
# scheme (https:, mailto:) and links within a page (#part) are left out.
# usage: check_links.sh DIR
set -euo pipefail
dir=$1
[ -f "$dir/README.md" ] || { echo "check_links.sh: no README.md in $dir" >&2; exit 1; }
failed=0
for page in "$dir/README.md" "$dir"/docs/*.md; do
  [ -f "$page" ] || continue
  while IFS= read -r target; do
    path=${target%%#*}
    path=${path%% *}
    case $target in '' | '#'* | [a-zA-Z]*:*) continue ;; esac
    [ -e "$(dirname "$page")/$path" ] || {
      echo "check_links.sh: ${page#"$dir"/} links $target, which is not there" >&2
      failed=1
    }
  done < <(grep -o '\]([^)]*)' "$page" | sed 's/^](//; s/)$//')
done
exit $failed
