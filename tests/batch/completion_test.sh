#!/usr/bin/env bash
# duxam-run's bash completion: what it offers for a few command lines, and
# that it knows every option of the program's --help.
# Usage: completion_test.sh COMPLETION_FILE DUXAM_RUN
set -uo pipefail
completion=$1
program=$2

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

expect "--decimals --dry-run" duxam-run --d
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
expect "" duxam-run payroll.db --explain ""
expect "" duxam-run payroll.db 2026-01-M --wait ""   # seconds: nothing to offer

# Every option --help lists is completed.
for option in $("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    if [[ $(offered duxam-run "$option") != *"$option"* ]]; then
        echo "FAIL: --help lists $option, the completion does not offer it"
        failures=$((failures + 1))
    fi
done

((failures == 0)) && echo "completion: all as expected"
exit $((failures > 0))
