#!/usr/bin/env bash
# Runs a test program of ours under wine: ctest's emulator in a Windows build tree.
# Usage: wine-test.sh [--prefix=DIR] PROGRAM [ARGUMENTS...]
# A test program always prints before it ends (GoogleTest names what it runs). One that
# ends with no output at all never started: wine could not start it. It is started again
# (twice at most) with a line that says so, and one that never starts ends with status
# 125 and that reason, so that it is not taken for a test that failed.
# Wine's server also kills (SIGKILL) a program that has asked to end but whose Unix process
# has not gone within its grace time, which a loaded machine can make it miss after every
# test passed; no test of ours kills itself, so a program killed that way is run again the
# same way, with a line that says so.
set -uo pipefail
here=$(dirname "$0")
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
for attempt in 1 2 3; do
  # Into files, not pipes: wine's services may outlive the program and hold a pipe open.
  "$here/wine-run.sh" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 137 ]; then
    cat "$out"
    cat "$err" >&2
    echo "wine-test: the program was killed (SIGKILL) from outside (attempt $attempt of 3)" >&2
    continue
  fi
  if [ -s "$out" ] || [ -s "$err" ] || [ "$status" -eq 0 ]; then
    cat "$out"
    cat "$err" >&2
    exit "$status"
  fi
  echo "wine-test: the program ended with status $status before printing anything: it did not start (attempt $attempt of 3)" >&2
done
if [ "$status" -eq 137 ]; then
  echo "wine-test: the program was killed every time it ran" >&2
  exit "$status"
fi
echo "wine-test: the program could not be started under wine (status $status)" >&2
exit 125
