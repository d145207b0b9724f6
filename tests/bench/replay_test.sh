#!/usr/bin/env bash
# The replay module: a run with it, from the file bench/prepare_replay
# wrote, prints and stores byte for byte what the real module's run does
# (the rows, the loan fields it fills, the re-run's replaced rows), on the
# sample payroll and on a generated one, on the default threads and on one;
# and a file that does not fit the run (another period's, none, one cut
# short) fails the run with the module's stop message, storing nothing.
# Usage: replay_test.sh DUXAM_RUN PREPARE_REPLAY REPLAY_MODULE GENERATE_LOANS SAMPLE_SQL SCHEMA_SQL
set -uo pipefail
run=$(realpath "$1")
prepare=$(realpath "$2")
replay=$(realpath "$3")
generate=$(realpath "$4")
sample_sql=$(realpath "$5")
schema_sql=$(realpath "$6")

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Everything a run stores: every table, the run record without what tells
# the two runs apart (their times, the module's path and hash, the
# --module option).
stored() {
  local runs
  runs=$(sqlite3 "$1" "SELECT group_concat(CASE name WHEN 'Options' THEN 'replace(Options, ''--module '', '''')'
                        ELSE name END, ', ') FROM pragma_table_info('RUNS')
                        WHERE name NOT IN ('Started', 'Finished', 'Module', 'Module_SHA256')")
  sqlite3 "$1" .dump | grep -v '^INSERT INTO RUNS '
  sqlite3 "$1" "SELECT $runs FROM RUNS ORDER BY Run"
}

# name, database, period, rows file, options...: the real run on one copy,
# the replay on another, twice each (a run, then a re-run), compared.
same_as_real() {
  local name=$1 db=$2 period=$3 rows=$4
  shift 4
  cp "$db" real.db
  cp "$db" replay.db
  local pass
  for pass in run re-run; do
    "$run" real.db "$period" "$@" >real.out 2>real.err || fail "$name: the real $pass failed: $(cat real.err)"
    DUXAM_REPLAY_ROWS=$rows "$run" replay.db "$period" --module "$replay" "$@" >replay.out 2>replay.err ||
      fail "$name: the replay $pass failed: $(cat replay.err)"
    [ -s real.out ] || fail "$name: the real $pass printed nothing"
    cmp -s real.out replay.out || fail "$name: the $pass's output differs: $(diff real.out replay.out | head -5)"
    cmp -s <(stored real.db) <(stored replay.db) ||
      fail "$name: the $pass stored otherwise: $(diff <(stored real.db) <(stored replay.db) | head -5)"
  done
}

"$run" --init sample.db >/dev/null && sqlite3 sample.db <"$sample_sql" || exit 1
"$generate" --schema "$schema_sql" --loans 5000 generated.db >/dev/null || exit 1
for period in 2026-01-M 2026-01-Q2; do
  "$prepare" sample.db "$period" "$period.rows" || fail "prepare_replay of the sample's $period failed"
done
"$prepare" generated.db 2026-02 generated.rows || fail "prepare_replay of the generated period failed"
[ "$(sqlite3 sample.db "SELECT count(*) FROM TAB_N")" -eq 0 ] || fail "prepare_replay wrote to its database"

# The sample's periods store the loan fields the module fills.
same_as_real "sample 2026-01-M" sample.db 2026-01-M 2026-01-M.rows --store-loan-updates
same_as_real "sample 2026-01-Q2" sample.db 2026-01-Q2 2026-01-Q2.rows --store-loan-updates --format csv
same_as_real "generated" generated.db 2026-02 generated.rows --format csv --jobs 4
same_as_real "generated, --jobs 1" generated.db 2026-02 generated.rows --format json --jobs 1 --store-loan-updates

# A file that does not fit: the run fails at a stop of the module's and
# stores nothing.
head -c 200 generated.rows >cut.rows
: >empty.rows
while IFS='|' read -r name db period rows; do
  cp "$db" refused.db
  before=$(stored refused.db)
  if [ "$rows" = "-" ]; then
    env -u DUXAM_REPLAY_ROWS "$run" refused.db "$period" --module "$replay" >refused.out 2>refused.err
  else
    DUXAM_REPLAY_ROWS=$rows "$run" refused.db "$period" --module "$replay" >refused.out 2>refused.err
  fi
  status=$?
  [ "$status" -ne 0 ] || fail "$name: the run succeeded"
  grep -q '^duxam-run: stop: replay module: ' refused.err || fail "$name: no stop of the module: $(cat refused.err)"
  [ ! -s refused.out ] || fail "$name: the run printed rows"
  [ "$(stored refused.db)" = "$before" ] || fail "$name: the run stored something"
done <<'EOF'
another period's file|sample.db|2026-01-Q2|2026-01-M.rows
another database's file|sample.db|2026-01-M|generated.rows
no file named|sample.db|2026-01-M|-
a file that is not one|sample.db|2026-01-M|sample.db
a file without loans|sample.db|2026-01-M|empty.rows
a file cut short|generated.db|2026-02|cut.rows
EOF

[ "$failures" -eq 0 ] && echo "replay_test: all passed"
exit $((failures > 0))
