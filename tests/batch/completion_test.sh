#!/usr/bin/env bash
# duxam-run's bash completion: what it offers for a few command lines, the
# periods and loans it reads from an SQLite database (and never from a
# server), and that it knows every option of the program's --help.
# Usage: completion_test.sh COMPLETION_FILE DUXAM_RUN SAMPLE_SQL
set -uo pipefail
completion=$1
program=$(realpath "$2")
sample=$(realpath "$3")

source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch payroll.db plugin.so

failures=0

# What completing the last word of the line offers, sorted, one line. The
# words are those bash makes of the line: "--format=c" is "--format" "=" "c".
offered() {
    COMP_LINE="$*"
    COMP_LINE=${COMP_LINE// = /=}
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _duxam_run duxam-run "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    local want=$1
    shift
    local got
    got=$(offered "$@")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$*' offers '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "--decimals --diff --dry-run" duxam-run --d
expect "--format" duxam-run payroll.db --for
expect "csv json jsonl table" duxam-run payroll.db --format ""
expect "json text" duxam-run payroll.db 2026-01-M --summary ""
expect "csv" duxam-run payroll.db --format c
expect "csv" duxam-run payroll.db --format = c
expect "ask continue end" duxam-run payroll.db 2026-01-M --on-stop ""
expect "payroll.db plugin.so" duxam-run ""
expect "plugin.so" duxam-run payroll.db --module pl
expect "payroll.db" duxam-run payroll.db 2026-01-M -o pay
expect "" duxam-run payroll.db ""            # PERIOD: a key, not a file
expect "" duxam-run --format csv payroll.db "" # an option's value is no DATABASE
expect "payroll.db plugin.so" duxam-run --diff 2026-01-M 2026-01-M@1 ""   # its two sides are no DATABASE
expect "" duxam-run payroll.db --explain ""
expect "" duxam-run payroll.db 2026-01-M --wait ""   # seconds: nothing to offer

# Periods and loans come from an SQLite DATABASE on the line, as the
# duxam-run being completed reads them: the one on PATH here.
PATH=$(dirname "$program"):$PATH
"$program" --init sample.db && sqlite3 -bail sample.db <"$sample" || exit 1
# 150 more loans of type M, C-001 to C-150: a completion offers 100.
sqlite3 -bail sample.db "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)
  INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina) SELECT printf('C-%03d', i), 'E', 'PER', 'M' FROM n" ||
    exit 1
printf 'not a database, only text\n%.0s' {1..200} >corrupt.db
cp sample.db 'odd?mode=memory%41#.db'   # a name read as a file's, never as a URI's parts
before=$(ls -a | tr '\n' ' ')
sample_bytes=$(sha256sum <sample.db)
expect "2026-01-M 2026-01-Q2" duxam-run sample.db ""            # PERIOD
expect "2026-01-Q2" duxam-run sample.db 2026-01-Q
expect "2026-01-Q2" duxam-run 'odd?mode=memory%41#.db' 2026-01-Q
expect "2026-01-Q2" duxam-run "'odd?mode=memory%41#.db'" 2026-01-Q    # as typed, quoted
expect "2026-01-M 2026-01-Q2" duxam-run --format csv sample.db --runs ""
expect "M-10 M-11 M-12 M-13" duxam-run sample.db 2026-01-M --loan M-1
expect "M-10 M-11 M-12 M-13" duxam-run sample.db 2026-01-M --loan = M-1
expect "Q-01 Q-02 Q-03 Q-04 Q-05 Q-06 Q-07 Q-08 Q-09 Q-10" duxam-run sample.db 2026-01-Q2 --loan ""  # the period's type
expect "M-01 M-02 M-03 M-04 M-05 M-06 M-07 M-08 M-09" duxam-run sample.db 2026-01-M --explain M-0
expect "Q-10" duxam-run sample.db --loan Q-1          # no period: every type's
expect "" duxam-run sample.db 2026-01-M --loan X      # none begins so
loans=$(offered duxam-run sample.db 2026-01-M --loan C-)
[[ $loans == "C-001 C-002 "*" C-099 C-100" && $(wc -w <<<"$loans") == 100 ]] ||
    { echo "FAIL: --loan C- offers '$loans', expected C-001 to C-100"; failures=$((failures + 1)); }
# A database that is not there, or not a database, or no file: nothing said.
expect "" duxam-run missing.db ""
expect "" duxam-run missing.db 2026-01-M --loan M-
expect "" duxam-run corrupt.db ""
expect "" duxam-run payroll.db 2026-01-M --loan M-   # an empty file: no tables
[[ $(ls -a | tr '\n' ' ') == "$before" && $(sha256sum <sample.db) == "$sample_bytes" ]] ||
    { echo "FAIL: completing changed the folder or the database: $(ls -a | tr '\n' ' ')"; failures=$((failures + 1)); }
# The program itself says nothing either, whatever fails.
for database in missing.db corrupt.db payroll.db; do
    said=$("$program" --complete-loans M- "$database" 2>&1)
    [[ -z $said ]] || { echo "FAIL: completing from $database said '$said'"; failures=$((failures + 1)); }
done
# A query that never ends is given up within the second.
sqlite3 -bail slow.db "CREATE TABLE MSP (Prestamo TEXT);
  CREATE VIEW CPR AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
  SELECT 'P' || i AS Periodo FROM n WHERE i < 0" || exit 1
start=$(date +%s%N)
expect "" duxam-run slow.db ""
said=$("$program" --complete-periods "" slow.db 2>&1)
elapsed=$((($(date +%s%N) - start) / 1000000))
((elapsed < 2500)) && [[ -z $said ]] ||
    { echo "FAIL: a never-ending query took ${elapsed} ms, said '$said'"; failures=$((failures + 1)); }
# A server is never asked: the duxam-run completing is not even started.
mkdir fake && printf '#!/bin/sh\ntouch "%s/started"\n' "$folder" >fake/duxam-run && chmod +x fake/duxam-run
PATH=$folder/fake:$PATH
expect "" duxam-run "postgresql:///payroll?host=$folder" ""
expect "" duxam-run postgres://db.example/payroll 2026-01-M --loan M-
expect "" duxam-run sample.db ""      # the fake one: it prints nothing
[[ -e started ]] || { echo "FAIL: the fake duxam-run was not started for an SQLite file"; failures=$((failures + 1)); }
rm -f started
expect "" duxam-run "postgresql:///payroll?host=$folder" ""
expect "" duxam-run "mariadb://localhost/payroll?socket=$folder/socket" ""
expect "" duxam-run mysql://db.example/payroll 2026-01-M --loan M-
[[ ! -e started ]] || { echo "FAIL: completion started duxam-run for a server"; failures=$((failures + 1)); }
PATH=${PATH#"$folder/fake:"}

# Every option --help lists is completed.
for option in $("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    if [[ $(offered duxam-run "$option") != *"$option"* ]]; then
        echo "FAIL: --help lists $option, the completion does not offer it"
        failures=$((failures + 1))
    fi
done

((failures == 0)) && echo "completion: all as expected"
exit $((failures > 0))
