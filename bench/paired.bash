# Paired figures of the period benchmarks (sourced by bench/period and
# bench/period-postgres). A repetition times a run and its baseline side by
# side, so that the machine's load at that moment weighs on both; the ratio
# of each repetition is kept, and the figure is their median with their
# range: "median [min-max]". Times and memory likewise, one value a
# repetition.
#
#   paired_keep NAME VALUE       keeps one repetition's value of NAME
#   paired_ratio NAME A B        keeps A / B as one repetition's NAME
#   paired_line KIND NAME FORMAT TARGET NOTE
#       prints "KIND<TAB>NAME<TAB>median [min-max]<TAB>..." (see
#       bench/report.hpp): with a TARGET (not "-") the verdict on the
#       median, "target <= TARGET", ok or MISSED; NOTE after it.
#   paired_median NAME           the median alone
#
# The values go to $paired_file, which the sourcing script makes.

paired_keep() { printf '%s\t%s\n' "$1" "$2" >>"$paired_file"; }

paired_ratio() { paired_keep "$1" "$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.6f", a / b }')"; }

# The sorted values of NAME, one a line.
paired_values() { awk -F'\t' -v name="$1" '$1 == name { print $2 }' "$paired_file" | sort -g; }

paired_median() {
  paired_values "$1" | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

paired_line() {
  local kind=$1 name=$2 format=$3 target=$4 note=$5 median
  median=$(paired_median "$name") || { echo "paired: no value of $name" >&2; return 1; }
  paired_values "$name" | awk -v kind="$kind" -v name="$name" -v f="$format" -v m="$median" \
      -v target="$target" -v note="$note" '
    { v[NR] = $1 }
    END {
      value = sprintf(f " [" f "-" f "]", m, v[1], v[NR])
      if (target == "-") printf "%s\t%s\t%s\t%s\n", kind, name, value, note
      else printf "%s\t%s\t%s\ttarget <= %s%s\t%s\n", kind, name, value, target, note == "" ? "" : " (" note ")",
                  m + 0 <= target + 0 ? "ok" : "MISSED"
    }'
}

# A default-jobs figure carries its target only on 8 cores or more.
paired_default_jobs_target() { [ "$(nproc)" -ge 8 ] && echo "$1" || echo -; }

# The change before the re-run of "1 % of loans changed", in SQL both
# databases take: the balance of each loan whose number ends in 00 (one
# loan in a hundred of bench/generate_loans) raised by 1000.
paired_change_sql="UPDATE SLDMSP SET Saldo = Saldo + 1000 WHERE substr(Prestamo, length(Prestamo) - 1) = '00'"
paired_changed_sql="SELECT count(*) FROM MSP WHERE substr(Prestamo, length(Prestamo) - 1) = '00'"
