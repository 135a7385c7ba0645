#!/bin/sh
# Stands in for the converter in the module's tests, as its caller starts it, told by the
# environment what to do:
#   STAND_IN_RECORD  a file to write how it was started: the name it was started by and
#                    what that link leads to, its folder's mode and entries, the
#                    environment's QJBCONV_TIMEOUT and LC_CTYPE; the job is copied to
#                    RECORD.job
#   STAND_IN_SAYS    what to write on standard error (printf's %b escapes)
#   STAND_IN_STATUS  the status to end with, or "signal N" to end by signal N; on status
#                    0 it writes the job's output and removes the job, as the converter
#                    does, on "0 alone" it only ends with 0
#   STAND_IN_HOLD    a FIFO: it writes "started PID" there and holds it open, then waits on
#                    STAND_IN_BLOCK (a FIFO nobody opens for writing), so that the test
#                    sees it run and sees it end; STAND_IN_IGNORE_TERM=1 ignores SIGTERM
folder=$(dirname "$0")
job=$folder/WORK.QJB
if [ -n "${STAND_IN_RECORD:-}" ]; then
  {
    echo "started as: $0"
    echo "link to: $(readlink "$0")"
    echo "mode: $(stat -c %a "$folder")"
    echo "entries: $(ls -A "$folder" | tr '\n' ' ')"
    echo "QJBCONV_TIMEOUT: ${QJBCONV_TIMEOUT-unset}"
    echo "LC_CTYPE: ${LC_CTYPE-unset}"
  } >"$STAND_IN_RECORD"
  cp "$job" "$STAND_IN_RECORD.job"
fi
[ -n "${STAND_IN_SAYS:-}" ] && printf '%b' "$STAND_IN_SAYS" >&2
if [ -n "${STAND_IN_HOLD:-}" ]; then
  [ "${STAND_IN_IGNORE_TERM:-}" = 1 ] && trap '' TERM
  exec 3>"$STAND_IN_HOLD"
  echo "started $$" >&3
  : <"$STAND_IN_BLOCK"
fi
case ${STAND_IN_STATUS:-0} in
  "signal "*) kill -"${STAND_IN_STATUS#signal }" $$ ;;
  0)
    IFS='|' read -r _ output _ <"$job"
    echo converted >"$output"
    rm "$job"
    exit 0 ;;
  "0 alone") exit 0 ;;
  *) exit "$STAND_IN_STATUS" ;;
esac
