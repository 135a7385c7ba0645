#!/bin/sh
# Converts one document with qjbconv, as a careful calling application would (POSIX sh).
#
#   sh convert_with_qjbconv.sh PROGRAM INPUT OUTPUT CODE [PATIENCE]
#
# PROGRAM is the converter, or a symbolic link to it, in a folder the application owns: the
# job file is written beside that name. CODE is Word's save-format code (16 DOCX, 17 PDF,
# 23 ODT, 6 RTF, 0 DOC). PATIENCE is how many seconds to wait for a folder that holds
# another caller's job (default 60).
#
# Exit status: the converter's own (0 converted, 1 a failure it did not handle, 2 not
# converted, 128+N stopped by signal N), or 75 when the folder stayed busy. What happened
# is printed in one line: on standard output when converted, on standard error otherwise.
set -u

if [ $# -ne 4 ] && [ $# -ne 5 ]; then
  echo "usage: convert_with_qjbconv.sh PROGRAM INPUT OUTPUT CODE [PATIENCE]" >&2
  exit 64
fi
program=$1 code=$4 patience=${5:-60}

# Full names: the converter does not run in the caller's working folder.
full_name() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$(pwd)" "$1" ;;
  esac
}
input=$(full_name "$2")
output=$(full_name "$3")
case $input$output in
  *'|'* | *'
'*)
    echo "cannot convert $2: a name with a line break or '|'" >&2
    exit 64
    ;;
esac

# The converter reads the job beside the name it is started by: that name's folder.
job=$(dirname -- "$program")/WORK.QJB
cr=$(printf '\r')

# With noclobber (set -C) the shell makes the job file only where none is (O_EXCL): two
# callers never write into one job file, and somebody else's job is never overwritten.
waited=-1 absent=0
while ! (set -C && printf '%s|%s|%s|0%s\n' "$input" "$output" "$code" "$cr" >"$job") 2>/dev/null; do
  if [ -e "$job" ] || [ -L "$job" ]; then
    absent=0
  elif [ "$absent" -eq 1 ]; then  # not there, twice: the folder refuses us
    echo "not converted: cannot write $job" >&2
    exit 1
  else
    absent=1  # gone meanwhile: try again at once
    continue
  fi
  if [ "$waited" -lt 0 ]; then
    echo "waiting: $job holds another caller's job" >&2
  elif [ "$waited" -ge "$patience" ]; then
    echo "not converted: $job stayed busy for $patience s" >&2
    exit 75
  fi
  sleep 1
  waited=$((waited + 1))
done
# Held open while the converter runs, our job file's number cannot pass to another file:
# what is removed below is our own job only.
exec 3<"$job"
identity() { set -- $(ls -di -- "$1") && printf '%s\n' "$1"; }
ours=$(identity "$job")

# No arguments, nothing to read; its one line of report comes on standard error. It gets
# none of our descriptors.
report=$("$program" 2>&1 </dev/null >/dev/null 3<&-)
status=$?

# The converter keeps a job it could not read at all, or was stopped in: free the folder.
if [ "$status" -ne 0 ] && [ "$status" -ne 2 ] && [ -f "$job" ] && [ ! -L "$job" ] &&
  [ "$(identity "$job")" = "$ours" ]; then
  rm -f -- "$job"
fi
exec 3<&-

if [ "$status" -eq 0 ] && [ -f "$output" ]; then
  echo "converted: $output"
  exit 0
elif [ "$status" -eq 0 ]; then
  echo "not converted: the converter found no job in $job" >&2
  exit 1
elif [ "$status" -ge 128 ]; then
  echo "not converted: the converter was stopped by signal $((status - 128))" >&2
else
  echo "not converted (status $status): ${report:-no report}" >&2
fi
exit "$status"
