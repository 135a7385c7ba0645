#!/usr/bin/env bash
# The calling examples (examples/) against the built converter, as an application runs
# them: a conversion with names relative to the caller's folder, a job not converted, a
# failure the converter did not handle (the example frees the folder of its own job), a
# folder another caller's job keeps busy (its job is left as it was), and one freed while
# the example waits.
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

work=$(mktemp -d)
waiting=
trap '[ -n "$waiting" ] && kill "$waiting" 2>/dev/null; rm -rf "$work"' EXIT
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
rm -f "$work/said" "$work/told"  # what the cases before said is no sign of this one
(cd "$docs" && "${example[@]}" "$app/qjbconv" letter.rtf freed.docx 16 600 \
  >"$work/said" 2>"$work/told") &
waiting=$!
for _ in $(seq 1800); do
  grep -q '^waiting: ' "$work/told" 2>/dev/null && break
  kill -0 "$waiting" 2>/dev/null || break
  sleep 0.1
done
grep -q '^waiting: ' "$work/told" || fail "the example did not say it waits (told: $(cat "$work/told"))"
rm "$app/WORK.QJB"
wait "$waiting"
status=$? said=$(cat "$work/said") told=$(cat "$work/told")
expect_status 0
[ "$(head -c 2 "$docs/freed.docx" 2>/dev/null)" = PK ] || fail "no DOCX written"
expect_no_job

[ "$failures" -eq 0 ] && echo "the $2 example passed" || exit 1
