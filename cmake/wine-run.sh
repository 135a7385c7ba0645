#!/usr/bin/env bash
# Runs a Windows program under wine in the prefix that scripts/test-windows.sh prepared.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the test prefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY
exec /usr/lib/wine/wine64 "$@"
