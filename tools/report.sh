# Test reporting that reads at 80 columns, sourced by tools/dev and tools/fuzz: quiet builds,
# a ctest suite as one short line a test (rewritten in place on a terminal), failing output in
# full, skipped tests with their reasons, and the tally behind the closing "N passed, N failed".
# The tally is a file of "passed failed skipped" lines named by TARNWICK_TALLY, when it is set.
# shellcheck shell=bash disable=SC2016

# The width of report lines, the terminal's when it is narrower than 80 columns, and whether
# standard output is a terminal (where passing tests share one line): sets width and tty.
report_width() {
  local size cols
  width=80 tty=0
  [ -t 1 ] || return 0
  tty=1
  # The size of the terminal on standard output itself (fd 3 inside), which needs no
  # controlling terminal: a run under "su -c" or from cron has none, and /dev/tty fails there.
  { size=$(stty size 2>/dev/null <&3); } 3>&1
  cols=${size#* }
  if [[ "$cols" =~ ^[0-9]+$ ]] && [ "$cols" -gt 0 ] && [ "$cols" -lt 80 ]; then
    width=$cols
  fi
  return 0
}

# Adds a suite's counts to the tally: tally_add PASSED FAILED SKIPPED.
tally_add() {
  [ -n "${TARNWICK_TALLY:-}" ] && echo "$1 $2 $3" >>"$TARNWICK_TALLY"
  return 0
}

# Prints the closing line over the whole tally; fails when any test failed.
tally_close() {
  local line
  line=$(awk '{ p += $1; f += $2; s += $3 }
    END { printf "%d passed, %d failed", p, f; if (s) printf ", %d skipped", s }' "$TARNWICK_TALLY")
  echo "$line"
  [[ "$line" == *", 0 failed"* ]]
}

# Runs a command with its output into LOG (appended); if it fails, prints the log without the
# build's progress lines and fails. quietly LOG COMMAND...
quietly() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 && return 0
  local status=$?
  grep -vE '^\[ *[0-9]+%\]|^g?make(\[[0-9]+\])?: (Entering|Leaving)' "$log" || true
  echo "failed (status $status): $*; the whole log is $log"
  return "$status"
}

# Shows the compiler warnings of a build log, if it has any (there should be none).
show_warnings() {
  grep -q 'warning:' "$1" || return 0
  echo "warnings in the build (log in $1):"
  grep -vE '^\[ *[0-9]+%\]|^g?make(\[[0-9]+\])?: |^(Consolidate|Scanning|Built target)' "$1"
}

# An awk function that fits a line of a lead and a test name into the width: a long name keeps
# its test program's name and its end, where parameterised cases differ, and loses the middle.
shown_awk='
function shown(lead, name,   room, program) {
  if (length(lead name) < width) return lead name
  room = width - 1 - length(lead) - 3
  program = substr(name, 1, index(name, ".") - 1)
  if (length(program) > room / 2) program = ""
  return lead program "..." substr(name, length(name) - (room - length(program)) + 1)
}'

# Reads ctest's output: one short line a test, a failing test's output in full after its line.
# Writes the counts and the names of the skipped tests, tab-separated, to the file "counts".
report_awk='
function keep(s) { if (tty && status_line) printf "\r%*s\r", width - 1, ""; status_line = 0; print s }
function pass(s) { if (tty) { printf "\r%-*s", width - 1, s; status_line = 1 } else print s }
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
  split($0, head, ":"); count = head[1]; sub(/ Test +#[0-9]+$/, "", count); gsub(/ /, "", count)
  total = count; sub(/.*\//, "", total); count = sprintf("%*s", 2 * length(total) + 1, count)
  rest = substr($0, index($0, ": ") + 2); name = rest; sub(/ .*/, "", name)
  rest = substr(rest, length(name) + 1); sub(/^[ .]*/, "", rest); gsub(/\*\*\*/, "", rest)
  sub(/ +[0-9.]+ sec$/, "", rest); failing = 0; blanks = 0
  if (rest ~ /^Passed/) { passed++; pass(shown(count " ok   ", name)) }
  else if (rest ~ /^(Skipped|Not Run \(Disabled\))/) {
    skipped++; skips = skips "\t" name; keep(shown(count " skip ", name))
  } else {
    failed++; failing = 1; keep(shown(count " FAIL ", name))
    if (rest != "Failed") keep(sprintf("%*s%s", length(count) + 6, "", rest))
  }
  next
}
/^ *Start +[0-9]+: / { failing = 0; next }
/^[0-9]+% tests passed, / { summary = 1 }
summary { next }
failing && /^[[:space:]]*$/ { blanks++; next }
failing { for (; blanks > 0; blanks--) keep(""); keep($0); next }
/^(Test project |Internal ctest changing into directory: )/ || /^[[:space:]]*$/ { next }
{ keep($0) }
END {
  if (tty && status_line) printf "\r%*s\r", width - 1, ""
  printf "%d\t%d\t%d%s\n", passed, failed, skipped, skips > counts
}'

# Prints why each named test of a build was skipped, from ctest's log of the last run: the
# GoogleTest skip message, or the whole output of a test that is not a GoogleTest case.
skip_reasons() {
  local build=$1 width tty
  shift
  report_width
  awk -v names="$*" -v width="$width" "$shown_awk"'
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { name = $3; inside = 0; said = 0; gtest = 0; reason = 0; next }
    /^Output:$/ && (name in wanted) { inside = 1; getline; print shown("skipped ", name); next }
    /^<end of output>$/ { if (inside && !said) print "  (no reason given)"; inside = 0; next }
    !inside { next }
    /^\[==========\] / { gtest = 1 }
    /: Skipped$/ { gtest = 1; reason = 1; next }
    /^\[  SKIPPED \] / { reason = 0; next }
    reason || (!gtest && $0 !~ /^[[:space:]]*$/ && $0 !~ /^(Running main|Note: Google Test)/) {
      print "  " $0; said = 1
    }' "$build/Testing/Temporary/LastTest.log"
}

# Runs a build's ctest suite (run_suite LABEL BUILD [CTEST-OPTIONS...]) and reports it; adds it
# to the tally and fails when a test failed or ctest itself did.
run_suite() {
  local label=$1 build=$2 counts status=0 passed failed skipped names start=$SECONDS width tty
  shift 2
  report_width
  counts=$(mktemp)
  echo "== $label (${build##*/}/)"
  # With pipefail (as every tools/ script runs), the status is ctest's unless awk failed.
  ctest --test-dir "$build" --output-on-failure "$@" 2>&1 |
    awk -v width="$width" -v tty="$tty" -v counts="$counts" \
      "$shown_awk$report_awk" || status=$?
  IFS=$'\t' read -r passed failed skipped names <"$counts" || true
  rm -f "$counts"
  passed=${passed:-0} failed=${failed:-0} skipped=${skipped:-0}
  # ctest failing with no test failed (no tests found, a broken test list) counts as one.
  [ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1 && echo "ctest ended with status $status"
  # shellcheck disable=SC2086
  [ -n "${names:-}" ] && skip_reasons "$build" ${names//$'\t'/ }
  echo "   $label: $passed passed, $failed failed, $skipped skipped in $((SECONDS - start)) s"
  tally_add "$passed" "$failed" "$skipped"
  [ "$failed" -eq 0 ]
}
