#!/usr/bin/env bash
# The main job, end to end: installs what is missing, builds qjbconv, puts it in a
# folder of its own with a WORK.QJB beside it, and runs it as a calling application
# would. Converts samples/sample.rtf to DOCX unless told otherwise:
#   bash scripts/convert.sh [input] [output] [Word save-format code]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

input=$(realpath "${1:-samples/sample.rtf}")
output=$(realpath -m "${2:-build/demo/out/sample.docx}")
code=${3:-16}

bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target qjbconv qjbconv-judge qjbconv-judge-packages

app="$root/build/demo/app"
mkdir -p "$app" "$(dirname "$output")"
cp build/release/qjbconv "$app/qjbconv"
# The judges of documents (a document the engine refuses is asked about), found beside it.
cp build/release/qjbconv-judge build/release/qjbconv-judge-packages "$app/"
printf '%s|%s|%s|0\r\n' "$input" "$output" "$code" > "$app/WORK.QJB"

status=0
"$app/qjbconv" || status=$?
if [ -s "$output" ] && [ ! -e "$app/WORK.QJB" ]; then
  echo "converted $input -> $output ($(stat -c %s "$output") bytes)"
else
  echo "no output written for $input (exit status $status)" >&2
  exit 1
fi
