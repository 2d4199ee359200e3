# Test reporting that reads at 80 columns, sourced by tools/dev, tools/fuzz, tools/lint and
# tools/cross: quiet builds, a ctest suite read from its JUnit file as one short line a test (on
# a terminal, ctest's progress on one line that passing tests share), failing output in full,
# skipped tests with their reasons, and the tally behind the closing "N passed, N failed".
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

# Reads the JUnit file ctest wrote (--output-junit), whose writer puts each element of a test on
# lines of its own and escapes its output: one short line a test (passing tests only when
# standard output is no terminal), a failing test's output in full after its line, a skipped
# test's reason after its line (GoogleTest's skip message, or the whole output of a test that
# is not a GoogleTest case). Writes "passed failed skipped" to the file "counts".
junit_awk='
function attribute(key,   value) {
  if (!match($0, "(^|[[:space:]])" key "=\"[^\"]*\"")) return ""
  value = substr($0, RSTART, RLENGTH)
  sub(/^[[:space:]]*[a-z]+="/, "", value)
  return text(substr(value, 1, length(value) - 1))
}
function text(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
  gsub(/&amp;/, "\\&", s)
  return s
}
function reason(   i, gtest, on, said) {
  for (i = 1; i <= lines; i++) if (out[i] ~ /^\[==========\] |: Skipped$/) gtest = 1
  for (i = 1; i <= lines; i++) {
    if (gtest) {
      if (out[i] ~ /: Skipped$/) { on = 1; continue }
      if (out[i] ~ /^\[  SKIPPED \] /) on = 0
      if (on && out[i] !~ /^[[:space:]]*$/) { print "  " out[i]; said = 1 }
    } else if (out[i] !~ /^[[:space:]]*$/) { print "  " out[i]; said = 1 }
  }
  if (!said) print "  (" (message == "" ? "no reason given" : message) ")"
}
function report(   count, i) {
  count = sprintf("%*s", 2 * length(total) + 1, ++n "/" total)
  if (status == "run") {
    passed++
    if (!tty) print shown(count " ok   ", name)
  } else if (status == "notrun" || status == "disabled") {
    skipped++
    print shown(count " skip ", name)
    if (status == "disabled") print "  (disabled)"; else reason()
  } else {
    failed++
    print shown(count " FAIL ", name)
    if (message != "") print "  " message
    while (lines > 0 && out[lines] ~ /^[[:space:]]*$/) lines--
    for (i = 1; i <= lines; i++) print out[i]
  }
}
/^<testsuite / || (/^[[:space:]]+tests="/ && !total) { total = attribute("tests") }
/^[[:space:]]*<testcase / {
  name = attribute("name"); status = attribute("status"); message = ""; lines = 0; inside = 0
  next
}
/^[[:space:]]*<(failure|skipped) / { message = attribute("message"); next }
!inside && /^[[:space:]]*<system-out>/ { inside = 1; sub(/^[[:space:]]*<system-out>/, "") }
inside {
  if (sub(/<\/system-out>$/, "")) { inside = 0; if ($0 == "") next }
  out[++lines] = text($0)
  next
}
/^[[:space:]]*<\/testcase>/ { report() }
END { printf "%d %d %d\n", passed, failed, skipped > counts }'

# The progress of a running suite on a terminal: ctest's line of each test that ended, cut to
# the width and written over the one before, cleared at the end. Off a terminal it shows nothing;
# the report comes from the JUnit file. progress WIDTH TTY, reading ctest's standard output.
progress() {
  local width=$1 tty=$2 line shown=0
  while IFS= read -r line; do
    [ "$tty" -eq 1 ] || continue
    case "$line" in
      *" Test "*"#"*": "*)
        line=${line#"${line%%[! ]*}"}
        printf '\r%-*.*s' "$((width - 1))" "$((width - 1))" "$line"
        shown=1
        ;;
    esac
  done
  [ "$shown" -eq 0 ] || printf '\r%*s\r' "$((width - 1))" ""
}

# Runs a build's ctest suite (run_suite LABEL BUILD [CTEST-OPTIONS...]) and reports it from its
# JUnit file; adds it to the tally and fails when a test failed or ctest itself did.
run_suite() {
  local label=$1 build=$2 junit counts status=0 passed=0 failed=0 skipped=0 start=$SECONDS
  local width tty
  shift 2
  report_width
  junit=$(mktemp)
  counts=$(mktemp)
  echo "== $label (${build##*/}/)"
  # A failing test's output whole in the file; a passing one's enough for a skip's reason.
  ctest --test-dir "$build" --output-junit "$junit" --test-output-size-failed 100000000 \
    --test-output-size-passed 65536 "$@" 2>&1 | progress "$width" "$tty" || status=$?
  awk -v width="$width" -v tty="$tty" -v counts="$counts" "$shown_awk$junit_awk" "$junit"
  read -r passed failed skipped <"$counts" || true
  rm -f "$junit" "$counts"
  passed=${passed:-0} failed=${failed:-0} skipped=${skipped:-0}
  # ctest failing with no test failed (no tests found, a broken test list) counts as one.
  [ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1 && echo "ctest ended with status $status"
  echo "   $label: $passed passed, $failed failed, $skipped skipped in $((SECONDS - start)) s"
  tally_add "$passed" "$failed" "$skipped"
  [ "$failed" -eq 0 ]
}
