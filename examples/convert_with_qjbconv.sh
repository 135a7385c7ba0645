#!/bin/sh
# Converts one document with qjbconv, as a careful calling application would (POSIX sh).
#
#   sh convert_with_qjbconv.sh PROGRAM INPUT OUTPUT CODE [PATIENCE]
#
# PROGRAM is the converter, or a symbolic link to it, in a folder the application owns: the
# job file is written beside that name. CODE is Word's save-format code (16 DOCX, 17 PDF,
# 23 ODT, 6 RTF, 0 DOC). PATIENCE is how many whole seconds to wait for a folder that holds
# another caller's job (default 60).
#
# Exit status: 0 converted; 2 not converted; 1 a failure the converter did not handle, or a
# job that could not be written; 128+N the converter was stopped by signal N; 75 the folder
# stayed busy; 64 a wrong call or a name a job cannot hold; 127 the converter cannot be
# started. It prints "converted: OUTPUT" on standard output, or why not on standard error
# (a "waiting:" line first while the folder is busy).
set -u

say() { printf '%s\n' "$*"; }
complain() { printf '%s\n' "$*" >&2; }

if [ $# -ne 4 ] && [ $# -ne 5 ]; then
  complain "usage: convert_with_qjbconv.sh PROGRAM INPUT OUTPUT CODE [PATIENCE]"
  exit 64
fi
program=$1 code=$4 patience=${5:-60}
case $patience in
  '' | *[!0-9]*) complain "not a whole number of seconds: $patience"; exit 64 ;;
esac
# A name without a folder is one in the working folder, not one found on the PATH.
case $program in */*) ;; *) program=./$program ;; esac

# The name from the root; `..` is left to the system, never taken away as text.
full_name() {
  case $1 in
    /*) say "$1" ;;
    *) say "$(pwd)/$1" ;;
  esac
}
input=$(full_name "$2")
output=$(full_name "$3")
# What a job line cannot hold: fields end with "|", the line ends at a line break,
# character 1 stands for a line break, spaces at either end are removed, and on Linux a
# backslash separates folders as "/" does.
cr=$(printf '\r')
one=$(printf '\001')
for name in "$input" "$output"; do
  case $name in
    *'|'* | *"$cr"* | *"$one"* | *'\'* | ' '* | *' ' | *'
'*)
      complain "cannot convert $2: the name $name cannot be written in a job"
      exit 64
      ;;
  esac
done

# The converter reads the job beside the name it is started by: that name's folder.
folder=$(dirname -- "$program")
job=$folder/WORK.QJB
# The job is written whole under a name of our own, then linked as the job file: ln
# (link) makes the name only where none is, so two callers never write into one job file,
# somebody else's job is never overwritten, and the converter never finds a half-written
# job. Our own name keeps the job file's identity while it exists.
ours=$(mktemp "$folder/.WORK.QJB.XXXXXX") || { complain "not converted: cannot write in $folder"; exit 1; }
report=$(mktemp) || { rm -f -- "$ours"; complain "not converted: no room for the report"; exit 1; }
converter= signals=0
# A stop signal for us stops the converter too (as SIGTERM: a command started in the
# background ignores SIGINT); we still wait for it, to clear up after it.
stop() {
  signals=$((signals + 1))
  [ -n "$converter" ] && kill -TERM "$converter" 2>/dev/null
}
trap stop TERM INT HUP
trap 'rm -f -- "$ours" "$report"' EXIT
if ! printf '%s|%s|%s|0%s\n' "$input" "$output" "$code" "$cr" >"$ours"; then
  complain "not converted: cannot write the job in $folder"
  exit 1
fi

waited=-1 absent=0
until ln -- "$ours" "$job" 2>/dev/null; do
  if [ -e "$job" ] || [ -L "$job" ]; then
    absent=0
  elif [ "$absent" -eq 1 ]; then # not there, twice: the folder refuses us
    complain "not converted: cannot link the job as $job"
    exit 1
  else
    absent=1 # gone meanwhile: try again at once
    continue
  fi
  [ "$signals" -gt 0 ] && exit 130
  if [ "$waited" -lt 0 ]; then
    complain "waiting: $job holds another caller's job"
  elif [ "$waited" -ge "$patience" ]; then
    complain "not converted: $job stayed busy for $patience s"
    exit 75
  fi
  # Nothing portable tells when another caller's job goes: the folder is looked at again
  # each second, within the patience.
  sleep 1
  waited=$((waited + 1))
done

# No arguments, nothing to read; its report comes on standard error.
"$program" <"/dev/null" >/dev/null 2>"$report" &
converter=$!
# One that came while it started is passed on now.
[ "$signals" -gt 0 ] && kill -TERM "$converter" 2>/dev/null
seen=$signals
wait "$converter"
status=$?
# A wait cut short by a signal for us returns early: the converter goes on to its end.
while [ "$signals" -ne "$seen" ]; do
  seen=$signals
  wait "$converter"
  ended=$?
  [ "$ended" -ne 127 ] && status=$ended # 127: reaped already
done

# The converter keeps a job it could not read at all, or was stopped in: free the folder,
# of our own job only (our name still holds its number, so no other file has it).
identity() { set -- $(ls -di -- "$1") && say "$1"; }
if [ -f "$job" ] && [ ! -L "$job" ] && [ "$(identity "$job")" = "$(identity "$ours")" ]; then
  rm -f -- "$job"
fi

if [ "$status" -eq 0 ] && [ -f "$output" ]; then
  say "converted: $output"
  exit 0
elif [ "$status" -eq 0 ]; then
  complain "not converted: the converter found no job in $folder"
  exit 1
elif [ "$status" -eq 127 ] && [ ! -x "$program" ]; then
  complain "not converted: cannot start $program"
elif [ "$status" -ge 128 ]; then
  complain "not converted: the converter was stopped by signal $((status - 128))"
else
  complain "not converted (status $status): $(cat -- "$report")"
fi
exit "$status"
