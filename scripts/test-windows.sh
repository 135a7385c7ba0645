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

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY
wine=/usr/lib/wine/wine64
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$wine" wineboot --init

# wine looks COM classes up under HKLM\Software\Classes only.
clsid='{6E0D5F52-8A1B-4C7E-9B1F-3D2A7C4E5B61}'
dll="Z:${build//\//\\}\\tests\\fake_word.dll"
"$wine" reg add 'HKLM\Software\Classes\Word.Application\CLSID' /ve /d "$clsid" /f >/dev/null
"$wine" reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve /d "$dll" /f >/dev/null
"$wine" reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null

ctest --test-dir "$build" --output-on-failure
