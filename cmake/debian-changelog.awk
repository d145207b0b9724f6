# CHANGELOG.md as a Debian changelog, the one a native package ships: each
# "## VERSION (YYYY-MM-DD)" section an entry of that version and date, its
# items as the entry's "*" lines; an "## Unreleased" section an entry of
# the package's version marked +unreleased, dated `now`.
# usage: awk -v package=NAME -v version=VERSION -v maintainer="NAME <ADDRESS>" \
#            -v now="RFC 5322 DATE" -f debian-changelog.awk CHANGELOG.md
function close_entry() {
  if (open) printf "\n -- %s  %s\n\n", maintainer, date
  open = 0
}
function rfc_date(day,    command, text) {
  command = "date -u -R -d " day
  command | getline text
  close(command)
  return text
}
/^## / {
  close_entry()
  if ($2 == "Unreleased") {
    entry = version "+unreleased"; distribution = "UNRELEASED"; date = now
  } else {
    entry = $2; distribution = "unstable"
    day = $3; gsub(/[()]/, "", day)
    date = rfc_date(day)
  }
  printf "%s (%s) %s; urgency=medium\n", package, entry, distribution
  open = 1; blank = 1
  next
}
!open || /^<!--/ { next }
/^[ \t]*$/ { blank = 1; next }
{
  if (blank) print ""
  blank = 0
  if (sub(/^- /, "  * ")) print
  else if (sub(/^  /, "    ")) print
  else print "  " $0
}
END { close_entry() }
