#!/usr/bin/env bash
# Runs tools/deps as a user who is not root, against fake package databases, and checks the one
# command it prints for root: no sudo, fresh package lists first, no recommended packages, every
# package of every set (git included), and nothing asked by any set once those are installed.
# Checks too that the sets tools/deb installs hold every Build-Depends of debian/control.
# Usage: deps_test.sh PATH/TO/tools/deps. Exits 77 (skipped, with the reason) when it cannot
# take another user.
set -euo pipefail
deps=$1
user_id=65534  # nobody; setpriv needs no passwd entry for it

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
# A copy the user can read, wherever the checkout lives (a root-only home directory in CI).
install -m 755 "$deps" "$scratch/deps"

if [ "$(id -u)" -ne 0 ]; then
  as_user() { "$@"; }
elif command -v setpriv >/dev/null; then
  as_user() { setpriv --reuid="$user_id" --regid="$user_id" --clear-groups "$@"; }
else
  echo "skipped: running as root and setpriv (util-linux) is not installed, so no other user"
  exit 77
fi

fail() {
  echo "FAIL: $*"
  exit 1
}

# A package database in $scratch/NAME that holds the packages given as installed.
database() {
  local dir="$scratch/$1" p
  shift
  mkdir -p "$dir"
  for p in "$@"; do
    printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: all\n' "$p"
    printf 'Maintainer: test <test@example.org>\nDescription: test\n\n'
  done >"$dir/status"
  chmod -R a+rX "$dir"
}

# Runs the copy of tools/deps as the user on database $1 with sets $2...; sets out, err, status.
run_deps() {
  local db="$scratch/$1"
  shift
  status=0
  as_user env -i PATH="$PATH" DPKG_ADMINDIR="$db" "$scratch/deps" "$@" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# What the command must cover, and what the package build's sets hold, as tools/deps lists them.
every=$("$deps" --list all)
grep -qx git <<<"$every" || fail "no set holds git, which tools/deb needs"
package_build=$("$deps" --list deb)

# The package build's sets (base and deb) hold each package Build-Depends names, for any build
# profile and architecture qualifier; debhelper-compat is debhelper's.
control="$(dirname "$deps")/../debian/control"
build_depends=$(sed -n '/^Build-Depends:/,/^[^ ]/p' "$control" | sed '$!b; /^[^ ]/d' |
  sed -E 's/^Build-Depends://; s/\([^)]*\)|<[^>]*>|\[[^]]*\]|:[a-z]+//g' |
  sed -E 's/debhelper-compat/debhelper/; s/[,|]/\n/g' | tr -d ' ' | sed '/^$/d' | sort -u)
[ -n "$build_depends" ] || fail "no Build-Depends read from $control"
absent=$(comm -23 <(echo "$build_depends") <(echo "$package_build"))
[ -z "$absent" ] || fail "Build-Depends that tools/deps deb does not install: $absent"
prefix='apt-get update && apt-get install -y --no-install-recommends '

# Nothing installed: exit status 1, one explaining line and the command, on stderr only.
database empty
run_deps empty test
[ "$status" -eq 1 ] || fail "exit status $status with nothing installed, not 1"
[ -z "$out" ] || fail "wrote to stdout: $out"
[ "$(wc -l <<<"$err")" -eq 2 ] || fail "not two lines on stderr: $err"
command=$(tail -n 1 <<<"$err")
echo "printed: $command"
case "$err" in *sudo*) fail "the text names sudo: $err" ;; esac
[[ "$command" == "$prefix"* ]] || fail "the command does not start with: $prefix"
printed=$(tr ' ' '\n' <<<"${command#"$prefix"}" | sort -u)
[ "$printed" = "$every" ] || fail "printed packages differ from every set's: $(
  diff <(echo "$every") <(echo "$printed") | grep '^[<>]' | tr '\n' ' ')"

# Everything printed installed: no set asks for anything more.
# shellcheck disable=SC2086
database complete $every
for set in "" base test fuzz bench screenshot deb; do
  # shellcheck disable=SC2086
  run_deps complete $set
  if [ "$status" -ne 0 ] || [ -n "$out$err" ]; then
    fail "set '${set:-base}' still asks after the printed command: status $status: $out$err"
  fi
done

# Only git missing: tools/deb's set asks for it, and the command names git alone.
# shellcheck disable=SC2046
database no_git $(grep -vx git <<<"$every")
run_deps no_git deb
[ "$status" -eq 1 ] || fail "exit status $status with git missing, not 1"
[ "$(tail -n 1 <<<"$err")" = "${prefix}git" ] || fail "with git missing: $err"
echo "ok: tools/deps as uid $(as_user id -u) prints one command for root, and only what is missing"
