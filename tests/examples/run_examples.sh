#!/usr/bin/env bash
# The calling examples (examples/) against the built converter, as an application runs
# them: a conversion with names relative to the caller's folder, a job not converted, a
# failure the converter did not handle (the example frees the folder of its own job), a
# folder another caller's job keeps busy (its job is left as it was), and one freed while
# the example waits.
# An example stopped by a signal stops the converter and frees the folder too, and a name a
# job line cannot hold is refused before anything is written.
# Usage: run_examples.sh CONVERTER python|shell
set -uo pipefail
converter=$(realpath -- "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
case $2 in
  python) example=(python3 "$here/examples/convert_with_qjbconv.py") ;;
  shell) example=(sh "$here/examples/convert_with_qjbconv.sh") ;;
  *) echo "no such example: $2" >&2; exit 2 ;;
esac
[ -x "$converter" ] || { echo "no converter at $converter: build it first" >&2; exit 1; }

# (Physical names: the converter and the examples report names as the system resolves them.)
work=$(cd "$(mktemp -d)" && pwd -P)
waiting=
trap '[ -n "$waiting" ] && pkill -P "$waiting" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
app=$work/app docs=$work/docs
mkdir -p "$app" "$docs"
ln -s "$converter" "$app/qjbconv"
cp "$here/samples/sample.rtf" "$docs/letter.rtf"

# run_example NAME ARGUMENTS...: the example in the documents' folder; sets status, said, told.
run_example() {
  case=$1
  shift
  (cd "$docs" && "${example[@]}" "$@" >"$work/said" 2>"$work/told")
  status=$?
  said=$(cat "$work/said") told=$(cat "$work/told")
}
expect_status() {
  [ "$status" -eq "$1" ] || fail "status $status, not $1 (said: $said; told: $told)"
}
# start_example ARGUMENTS...: the example in the background (its process: $waiting), its
# standard error through a pipe that the test reads as it is written (until_told), so that
# the test waits for what the example says, never for a time.
start_example() {
  rm -f "$work/said" "$work/told" "$work/told.pipe"
  mkfifo "$work/told.pipe"
  # The pipe is opened first, whatever follows, so that the test's end opens too.
  (
    exec >"$work/said" 2>"$work/told.pipe"
    cd "$docs" && exec "${example[@]}" "$@"
  ) &
  waiting=$!
  exec 3<"$work/told.pipe"
}
# until_told PREFIX: what the example says, line by line (kept in $work/told), until a line
# begins with PREFIX; false when it has said all it will first (at most 180 s a line).
until_told() {
  local line
  while IFS= read -r -t 180 line <&3; do
    printf '%s\n' "$line" >>"$work/told"
    [[ $line == "$1"* ]] && return 0
  done
  return 1
}
# finish_example: the rest of what the example says, and its end; sets status, said, told.
finish_example() {
  cat <&3 >>"$work/told"  # until the example and its converter are done with it
  exec 3<&-
  wait "$waiting"
  status=$?
  waiting=
  said=$(cat "$work/said") told=$(cat "$work/told")
}
expect_no_job() { [ ! -e "$app/WORK.QJB" ] || fail "a job file was left: $(cat "$app/WORK.QJB")"; }

run_example converts "$app/qjbconv" letter.rtf letter.docx 16
expect_status 0
[ "$said" = "converted: $docs/letter.docx" ] || fail "said [$said]"
[ "$(head -c 2 "$docs/letter.docx" 2>/dev/null)" = PK ] || fail "no DOCX written"
expect_no_job

run_example not-converted "$app/qjbconv" missing.rtf missing.docx 16
expect_status 2
[[ $told == *"cannot convert $docs/missing.rtf: no such document"* ]] || fail "told [$told]"
[ ! -e "$docs/missing.docx" ] || fail "an output was written"
expect_no_job

# A code beyond the 32-bit range: the converter cannot read the job and keeps it.
run_example unhandled "$app/qjbconv" letter.rtf again.docx 9e99
expect_status 1
[[ $told == *"out of range"* ]] || fail "told [$told]"
expect_no_job

printf 'another caller\r\n' >"$app/WORK.QJB"
run_example stays-busy "$app/qjbconv" letter.rtf busy.docx 16 1
expect_status 75
[[ $told == *"stayed busy"* ]] || fail "told [$told]"
[ "$(cat "$app/WORK.QJB")" = $'another caller\r' ] || fail "the other caller's job was touched"
[ ! -e "$docs/busy.docx" ] || fail "an output was written"

# Still busy: the example waits until the other caller's job is gone, then converts.
case=freed-while-waiting
start_example "$app/qjbconv" letter.rtf freed.docx 16 600
until_told 'waiting: ' || fail "the example did not say it waits (told: $(cat "$work/told"))"
rm "$app/WORK.QJB"
finish_example
expect_status 0
[ "$(head -c 2 "$docs/freed.docx" 2>/dev/null)" = PK ] || fail "no DOCX written"
expect_no_job

# Stopped while the converter works: the converter is stopped too (its engine with it),
# keeps the job, and the example removes it. The example starts a stand-in that says when
# it runs and becomes the converter only with the signal the example passed on pending
# (held_converter.py), so that the signal comes while the converter runs, whatever the
# machine's load.
case=stopped
ln -s "$here/tests/examples/held_converter.py" "$app/qjbconv-held"
rm -f "$work/started"
mkfifo "$work/started"
exec 4<>"$work/started"  # read and write: opening it waits for nobody
export QJBCONV_TEST_STARTED=$work/started
start_example "$app/qjbconv-held" letter.rtf stopped.docx 16
if ! IFS= read -r -t 180 _ <&4; then
  fail "the converter never started"
else
  [ -e "$app/WORK.QJB" ] || fail "no job while the converter runs"
  kill -TERM "$waiting"
fi
finish_example
exec 4<&-
unset QJBCONV_TEST_STARTED
[ "$status" -eq 143 ] || fail "status $status, not 143 (told: $told)"
[[ $told == *"stopped by signal 15"* ]] || fail "told [$told]"
expect_no_job
[ ! -e "$docs/stopped.docx" ] || fail "an output was written"
[ -z "$(find "$app" -name '.WORK.QJB.*')" ] || fail "the example left its own name: $(ls -a "$app")"

for name in 'with|bar.docx' 'trailing.docx ' $'two\nlines.docx' 'back\\slash.docx'; do
  run_example "refused [$name]" "$app/qjbconv" letter.rtf "$name" 16
  expect_status 64
  [[ $told == *"cannot be written in a job"* ]] || fail "told [$told]"
  expect_no_job
done

[ "$failures" -eq 0 ] && echo "the $2 example passed" || exit 1
