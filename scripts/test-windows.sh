#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with mingw-w64 and runs them under wine:
# the unit and contract tests (fake platform and the real Win32 file system), and whole
# runs of qjbconv.exe against a stand-in "Word.Application" COM server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
build="$root/build/windows"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

# One wine server for the whole run, in the build tree's own prefix (made first, by the
# first program run in it); ctest registers the stand-in server itself.
export WINEPREFIX="$build/wineprefix"
/usr/lib/wine/wineserver -k 2>/dev/null || true
cmake/wine-run.sh "--prefix=$WINEPREFIX" wineboot --init </dev/null >/dev/null 2>&1
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# Wine's services start with the first program and stay with the server; started here,
# they do not hold the output pipes of the tests open.
cmake/wine-run.sh "--prefix=$WINEPREFIX" wineboot </dev/null >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure
