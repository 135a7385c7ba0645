#!/usr/bin/env bash
# Registers the stand-in "Word.Application" server of the tests in a wine prefix, so
# that CoCreateInstance finds it. Usage: register_fake_word.sh WINE_RUN PREFIX DLL
set -euo pipefail
run=("$1" "--prefix=$2")
dll="Z:${3//\//\\}"
clsid='{6E0D5F52-8A1B-4C7E-9B1F-3D2A7C4E5B61}'
# wine looks COM classes up under HKLM\Software\Classes only.
key='HKLM\Software\Classes'
"${run[@]}" reg add "$key\\Word.Application\\CLSID" /ve /d "$clsid" /f >/dev/null
"${run[@]}" reg add "$key\\CLSID\\$clsid\\InprocServer32" /ve /d "$dll" /f >/dev/null
"${run[@]}" reg add "$key\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null
echo "registered $dll"
