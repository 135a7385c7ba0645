#!/usr/bin/env bash
# Runs a Windows program under wine.
# Usage: wine-run.sh [--prefix=DIR] PROGRAM [ARGUMENTS...]
# The prefix is $WINEPREFIX when set, else DIR (the build tree's own); a prefix that does
# not exist yet is made once, also when several tests start at the same moment.
set -euo pipefail
if [[ ${1:-} == --prefix=* ]]; then
  export WINEPREFIX=${WINEPREFIX:-${1#--prefix=}}
  shift
fi
: "${WINEPREFIX:?set WINEPREFIX or pass --prefix=DIR}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY
wine=/usr/lib/wine/wine64
ready="$WINEPREFIX/.prefix-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      mkdir -p "$WINEPREFIX"
      # Its services outlive it: with our output they would hold a caller's pipe open,
      # and with the lock's descriptor they would hold the lock for ever.
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-
      # No display: windows (a COM server's main window among them) are made by wine's
      # display-less driver instead of failing.
      "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        </dev/null >/dev/null 2>&1 9>&-
      # The first boot of a prefix leaves two service managers that race for the service
      # database, and the RPC service that out-of-process COM needs never starts; the
      # prefix's server is ended once, and the next program starts everything afresh.
      /usr/lib/wine/wineserver -k 9>&- || true
      /usr/lib/wine/wineserver -w 9>&- || true
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
