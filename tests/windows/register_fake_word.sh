#!/usr/bin/env bash
# Registers the stand-in "Word.Application" server of the tests in a wine prefix, so
# that CoCreateInstance starts it as a program of its own, as it starts Word.
# Usage: register_fake_word.sh WINE_RUN PREFIX EXE
set -euo pipefail
run=("$1" "--prefix=$2")
server="Z:${3//\//\\}"
clsid='{6E0D5F52-8A1B-4C7E-9B1F-3D2A7C4E5B61}'
# wine looks COM classes up under HKLM\Software\Classes only.
key='HKLM\Software\Classes'
"${run[@]}" reg add "$key\\Word.Application\\CLSID" /ve /d "$clsid" /f >/dev/null
"${run[@]}" reg delete "$key\\CLSID\\$clsid\\InprocServer32" /f >/dev/null 2>&1 || true
"${run[@]}" reg add "$key\\CLSID\\$clsid\\LocalServer32" /ve /d "$server" /f >/dev/null
echo "registered $server"
