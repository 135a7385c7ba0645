#!/usr/bin/env bash
# The Windows qjbconv.exe under wine with a WORK.QJB beside it, driving the fake
# "Word.Application" server; checks the output, the job file and every recorded call.
# Usage: run_jobs.sh QJBCONV_EXE WINE_RUN PREFIX STAND_IN_EXE   (the server registered in PREFIX)
set -uo pipefail
exe=$1
wine=("$2" "--prefix=$3")
prefix=$3
stand_in=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
# A stand-in that has ended may stay a zombie for a while (wine's processes are reaped by
# the system's first process): those are not counted. Wine shows a process by its Windows
# command line; only this build's stand-in counts, not one of a suite running beside it.
stand_ins() {
  # (Through the environment: awk would read the backslashes of -v as escapes.)
  ps -eo pid=,stat=,args= | STAND_IN=$(windows "$stand_in") \
    awk '$2 !~ /^Z/ && index($0, ENVIRON["STAND_IN"]) { print $1; f = 1 } END { exit !f }'
}
# The stand-in ends with the run (it quits, or the run ends it): given 30 s at most (wine
# ends a process slowly on a loaded machine; seen past 5 s while a build ran beside it),
# it is gone, and one left over is ended here so that the next case starts clean.
no_stand_in_left() {
  local waited=0
  while stand_ins >/dev/null && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if stand_ins >/dev/null; then
    fail "a stand-in server outlived the run"
    stand_ins | xargs -r kill -9
  fi
}

# Each case starts with a wine server of its own: the server of a case in which wine ended
# processes (a stand-in ended by its job object, a run killed) was seen to signal their
# process ids late, once the system had given them to a program of the next case (SIGKILL
# of nobody's, twice in about 25 trees, each time with a build beside it on a machine whose
# process ids wrap at 32768).
fresh_server() {
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2>/dev/null || true
}

# run_case NAME VERSION FAILING_MEMBER EXPECT_OUTPUT TOLD EXPECTED_CALLS...
# A job converted ends with status 0 and says nothing; one handled but not converted ends
# with 2 and says TOLD on standard error ("{in}" and "{out}" stand for the job's names).
# With job_encoding=UTF-16LE or UTF-16BE the job file is written so, with its mark.
# With protected=yes the stand-in treats the input as a password-protected document; with
# hang=MEMBER that member never returns, with die=MEMBER the stand-in's process ends in it,
# with reject=N it rejects the first N calls as a busy Word does; limit=SECONDS is the
# run's time limit; code=N is the job's format code (16 by default; 17 writes out.pdf),
# settings="NAME=VALUE ..." are the run's own settings. The caption the run gives the
# stand-in's window is "{caption}" here.
# With verbose="STEP..." (QJBCONV_VERBOSE=1) the run's last line is its account, naming those
# steps, the run's status and the stand-in's version; TOLD is what comes before it.
# However the run ended, no stand-in is left running.
run_case() {
  case=$1 version=$2 failing=$3 expect_output=$4 told=$5
  shift 5
  local expected_status=2
  [ "$expect_output" = yes ] && expected_status=0
  local dir="$work/$case" code=${code:-16} out=out.docx
  [ "$code" = 17 ] && out=out.pdf
  fresh_server
  mkdir -p "$dir/app" "$dir/docs"
  cp "$exe" "$dir/app/qjbconv.exe"
  printf '{\\rtf1 input}' > "$dir/docs/in.rtf"
  printf 'stale' > "$dir/docs/$out"
  local input output
  input=$(windows "$dir/docs/in.rtf")
  output=$(windows "$dir/docs/$out")
  printf '%s|%s|%s|0\r\n' "$input" "$output" "$code" > "$dir/app/WORK.QJB"
  if [ -n "${job_encoding:-}" ]; then
    # With its byte-order mark, as PowerShell and Notepad write UTF-16.
    { if [ "$job_encoding" = UTF-16LE ]; then printf '\xff\xfe'; else printf '\xfe\xff'; fi
      iconv -f UTF-8 -t "$job_encoding" "$dir/app/WORK.QJB"; } > "$dir/job"
    mv "$dir/job" "$dir/app/WORK.QJB"
  fi
  # shellcheck disable=SC2086 # each setting a word of its own
  env ${settings:-} QJBCONV_FAKE_WORD_LOG=$(windows "$dir/calls.log") QJBCONV_FAKE_WORD_VERSION=$version \
    QJBCONV_FAKE_WORD_FAIL=$failing QJBCONV_FAKE_WORD_PROTECTED=${protected:-} \
    QJBCONV_FAKE_WORD_HANG=${hang:-} QJBCONV_FAKE_WORD_DIE=${die:-} \
    QJBCONV_FAKE_WORD_REJECT=${reject:-} QJBCONV_TIMEOUT=${limit:-} \
    QJBCONV_VERBOSE=${verbose:+1} \
    timeout 120 "${wine[@]}" "$dir/app/qjbconv.exe" 2>"$dir/err"
  local status=$?
  no_stand_in_left
  [ "$status" -eq "$expected_status" ] || fail "exit status $status, not $expected_status"
  told=${told//\{in\}/$input}
  told=${told//\{out\}/$output}
  local said
  said=$(tr -d '\r' < "$dir/err")
  if [ -n "${verbose:-}" ]; then
    local account steps="" step
    account=$(printf '%s\n' "$said" | tail -n 1)
    said=$(printf '%s\n' "$said" | head -n -1)
    for step in $verbose; do steps+=" ${step}_ms=[0-9]+"; done
    [[ "$account" =~ ^"qjbconv: account: path=cold cold_because=no-spares"$steps" total_ms="[0-9]+" status=$expected_status engine=\"Microsoft Word ${version:-16.0}\""$ ]] ||
      fail "the account [$account] is not one of the steps $verbose"
  fi
  [ "$said" = "${told:+qjbconv: $told}" ] || fail "said [$said], not [${told:+qjbconv: $told}]"
  [ ! -e "$dir/app/WORK.QJB" ] || fail "the job file is still there"
  if [ "$expect_output" = yes ]; then
    [ "$(cat "$dir/docs/$out" 2>/dev/null)" = "fake conversion" ] || fail "no converted output"
  elif [ "$expect_output" = stale ]; then
    [ "$(cat "$dir/docs/$out" 2>/dev/null)" = stale ] || fail "the old output was touched"
  else
    [ ! -e "$dir/docs/$out" ] || fail "an output exists"
  fi
  local expected actual
  expected=$(printf '%s\n' "$@")
  expected=${expected//\{in\}/$input}
  expected=${expected//\{out\}/$output}
  actual=$(tr -d '\r' < "$dir/calls.log" 2>/dev/null | sed -E 's/qjbconv-[0-9]+-[0-9]+/{caption}/')
  if [ "$expected" != "$actual" ]; then
    fail "calls differ"
    diff <(echo "$expected") <(echo "$actual") | sed 's/^/    /'
  fi
  echo "done [$case]"
}

# The whole conversion, in order; a failing save is followed by the same close and quit.
started=(
  "the server runs"
  "create Word.Application"
  "application.Caption put flags=4 named=PROPERTYPUT (VT_BSTR:{caption})"
  "application.Visible put flags=4 named=PROPERTYPUT (VT_BOOL:0)"
  "application.DisplayAlerts put flags=4 named=PROPERTYPUT (VT_I2:0)"
  "application.Version call flags=3 ()"
)
# Open with every argument that keeps Word from asking (ConfirmConversions, ReadOnly,
# AddToRecentFiles, PasswordDocument, -, Revert, WritePasswordDocument, -, -, -, Visible,
# OpenAndRepair, -, NoEncodingDialog; "-" left out).
opened=("documents.Open call flags=3 (VT_BYREF|VT_BSTR:{in}, VT_BOOL:0, VT_BOOL:-1, VT_BOOL:0, VT_BSTR:qjbconv-no-password, VT_ERROR:missing, VT_BOOL:0, VT_BSTR:qjbconv-no-password, VT_ERROR:missing, VT_ERROR:missing, VT_ERROR:missing, VT_BOOL:0, VT_BOOL:0, VT_ERROR:missing, VT_BOOL:-1)")
conversion=(
  "${started[@]}"
  "application.AutomationSecurity put flags=4 named=PROPERTYPUT (VT_I4:3)"
  "application.Documents call flags=3 ()"
  "${opened[@]}"
  "document.SaveAs2 call flags=3 (VT_BYREF|VT_BSTR:{out}, VT_BYREF|VT_I4:16)"
  "document.Close call flags=3 (VT_BOOL:0)"
  "application.Quit call flags=3 ()"
)

run_case conversion "" "" yes "" "${conversion[@]}"
job_encoding=UTF-16LE run_case utf-16le-job "" "" yes "" "${conversion[@]}"
job_encoding=UTF-16BE run_case utf-16be-job "" "" yes "" "${conversion[@]}"
# A time limit that does not read is warned about, and the job converts in the default.
limit=5s run_case unread-limit "" "" yes \
  "warning: QJBCONV_TIMEOUT=5s is not a positive whole number of seconds; 300 is used" \
  "${conversion[@]}"
run_case old-word "11.0" "" no "cannot convert {in}: the word processor is older than version 12" \
  "${started[@]}" "application.Quit call flags=3 ()"
run_case failing-save "" SaveAs2 no "cannot convert {in}: automation error: scripted failure" \
  "${conversion[@]}"
run_case no-word "" Word.Application no \
  "cannot convert {in}: the word processor cannot be started (ActiveX component can't create object)" \
  "the server runs" "create Word.Application"
protected=yes run_case protected "" "" no "cannot convert {in}: the document is password-protected" \
  "${started[@]}" "${conversion[6]}" "${conversion[7]}" "${opened[@]}" \
  "application.Quit call flags=3 ()"
# A Word that never answers is given up at the time limit: the job ends with status 2 and
# the reason, as on Linux, and the Word process the run started is ended.
started_at=$(date +%s)
hang=Open limit=2 run_case hung-open "" "" no "cannot convert {in}: time limit of 2 s reached (QJBCONV_TIMEOUT)" \
  "${started[@]}" "${conversion[6]}" "${conversion[7]}" "${opened[@]}" "documents.Open hangs"
took=$(($(date +%s) - started_at))
[ "$took" -le 30 ] || { case=hung-open; fail "the run took $took s for a limit of 2 s"; }
# A busy Word rejects calls; they are tried again until it serves them (here the first
# three, the creation among them).
rejected="a call is rejected"
reject=3 run_case busy "" "" yes "" "${conversion[0]}" "$rejected" "$rejected" "$rejected" \
  "${conversion[@]:1}"
# A Word whose process ends in the middle of a call fails the job with that reason, and
# what is left to close is gone with it.
die=SaveAs2 run_case dies "" "" no "cannot convert {in}: the word processor ended unexpectedly" \
  "${conversion[@]:0:10}" "document.SaveAs2 dies"
# A Word that ends on "Quit" before its answer reaches the run has quit as it was asked:
# the job is converted.
die=Quit run_case dies-on-quit "" "" yes "" "${conversion[@]}" "application.Quit dies"
# The run's account, asked for, after the run's own line and with its status.
verbose="start open save" run_case account "" "" yes "" "${conversion[@]}"
verbose="start open save" run_case account-failing-save "" SaveAs2 no \
  "cannot convert {in}: automation error: scripted failure" "${conversion[@]}"

# PDF settings export with Word's ExportAsFixedFormat: its arguments by position, what no
# setting asks for missing (OutputFileName, ExportFormat, OpenAfterExport, OptimizeFor,
# Range, From, To, Item, IncludeDocProps, KeepIRM, CreateBookmarks, DocStructureTags,
# BitmapMissingFonts, UseISO19005_1).
export_call="document.ExportAsFixedFormat call flags=3 (VT_BSTR:{out}, VT_I4:17, VT_BOOL:0, VT_ERROR:missing, VT_I4:3, VT_I4:2, VT_I4:3, VT_ERROR:missing, VT_ERROR:missing, VT_ERROR:missing, VT_I4:1, VT_BOOL:-1, VT_ERROR:missing, VT_BOOL:-1)"
code=17 settings="QJBCONV_PDF_A=1b QJBCONV_PDF_TAGGED=1 QJBCONV_PDF_PAGES=2-3 QJBCONV_PDF_BOOKMARKS=1" \
  run_case pdf-settings "" "" yes "" "${conversion[@]:0:9}" "$export_call" "${conversion[@]:10}"
# What Word has no control for fails the job with a line once Word says it does not know
# it; nothing is written.
code=17 settings="QJBCONV_PDF_A=2b" run_case pdf-a-2b "" "" no \
  "cannot convert {in}: Word writes PDF/A only as ISO 19005-1 (PDF/A-1b): QJBCONV_PDF_A=2b cannot be written" \
  "${conversion[@]:0:9}" "document.PdfAPart unknown" "${conversion[@]:10}"
code=17 settings="QJBCONV_PDF_IMAGE_RESOLUTION=150" run_case pdf-resolution "" "" no \
  "cannot convert {in}: Word has no control for QJBCONV_PDF_IMAGE_RESOLUTION in its export" \
  "${conversion[@]:0:9}" "document.PdfImageResolution unknown" "${conversion[@]:10}"
# A value the run does not understand: refused before Word starts, the old output kept.
code=17 settings="QJBCONV_PDF_PAGES=3-1" run_case pdf-not-understood "" "" stale \
  "cannot convert {in}: the setting QJBCONV_PDF_PAGES=3-1 is not understood: it takes a page N or pages N-M, from 1, with M not below N"
# A password file's first line goes to PasswordDocument; one that does not open the
# document is told as such.
printf 'pass word\r\nnot this\r\n' > "$work/password.txt"
password_file=$(windows "$work/password.txt")
with_password=("${opened[0]/VT_BSTR:qjbconv-no-password/VT_BSTR:pass word}")
settings="QJBCONV_PASSWORD_FILE=$password_file" run_case password "" "" yes "" \
  "${conversion[@]:0:8}" "${with_password[@]}" "${conversion[@]:9}"
protected=yes settings="QJBCONV_PASSWORD_FILE=$password_file" run_case wrong-password "" "" no \
  "cannot convert {in}: the password does not open the document" \
  "${started[@]}" "${conversion[6]}" "${conversion[7]}" "${with_password[@]}" \
  "application.Quit call flags=3 ()"
settings="QJBCONV_PASSWORD_FILE=$(windows "$work")" run_case password-folder "" "" stale \
  "cannot convert {in}: cannot use the password file $(windows "$work"): it is not a plain file"

# A failure the run does not handle is a message box for a person at the screen; a caller
# that reads the program's standard error gets it there, and no box waits for anybody.
case=empty-job
fresh_server
mkdir -p "$work/$case/app"
cp "$exe" "$work/$case/app/qjbconv.exe"
: > "$work/$case/app/WORK.QJB"
"${wine[@]}" "$work/$case/app/qjbconv.exe" 2>"$work/$case/err"
status=$?
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ -e "$work/$case/app/WORK.QJB" ] || fail "the job file is gone"
said=$(tr -d '\r' < "$work/$case/err")
job=$(windows "$work/$case/app/WORK.QJB")
wanted="qjbconv: cannot read the job file $job: it is empty (run-time error 62: Input past end of file)"
[ "$said" = "$wanted" ] || fail "said [$said], not [$wanted]"
echo "done [$case]"

# A control character in a name is shown as its escape; the backslashes of a Windows name
# stay as they are.
case=tab-in-name
fresh_server
mkdir -p "$work/$case/app"
cp "$exe" "$work/$case/app/qjbconv.exe"
input=$(windows "$work/$case/in")
printf '%s\tput.rtf|%s|16|0\r\n' "$input" "$(windows "$work/$case/out.docx")" \
  > "$work/$case/app/WORK.QJB"
"${wine[@]}" "$work/$case/app/qjbconv.exe" 2>"$work/$case/err"
status=$?
[ "$status" -eq 2 ] || fail "exit status $status, not 2"
said=$(tr -d '\r' < "$work/$case/err")
wanted="qjbconv: cannot convert $input\\tput.rtf: no such document"
[ "$said" = "$wanted" ] || fail "said [$said], not [$wanted]"
echo "done [$case]"

# Last: a killed run is the one case whose teardown wine finishes after the run has
# gone; nothing runs under wine after it.
# A run killed while Word works (a caller's own time limit, say) takes that Word with it:
# Word's process was tied to the run's when it started.
case=killed
fresh_server
dir="$work/$case"
mkdir -p "$dir/app" "$dir/docs"
cp "$exe" "$dir/app/qjbconv.exe"
printf '{\\rtf1 input}' > "$dir/docs/in.rtf"
printf '%s|%s|16|0\r\n' "$(windows "$dir/docs/in.rtf")" "$(windows "$dir/docs/out.docx")" \
  > "$dir/app/WORK.QJB"
QJBCONV_FAKE_WORD_LOG=$(windows "$dir/calls.log") QJBCONV_FAKE_WORD_HANG=Open QJBCONV_TIMEOUT=600 \
  "${wine[@]}" "$dir/app/qjbconv.exe" 2>"$dir/err" &
run=$!
for _ in $(seq 300); do
  grep -q "documents.Open hangs" "$dir/calls.log" 2>/dev/null && break
  sleep 0.1
done
if grep -q "documents.Open hangs" "$dir/calls.log" 2>/dev/null; then
  stand_ins >/dev/null || fail "no stand-in ran"
  kill -9 "$run"
  wait "$run" 2>/dev/null
  no_stand_in_left
else
  fail "the stand-in never reached Open"
  kill -9 "$run"
  wait "$run" 2>/dev/null
fi
echo "done [$case]"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all Windows jobs passed"
