#!/usr/bin/env bash
# Times whole conversion runs side by side in one session:
#   1. qjbconv on one job (a WORK.QJB beside it),
#   2. soffice --headless --convert-to with the default user profile,
#   3. soffice --headless --convert-to with a profile seeded the way qjbconv seeds its own.
# Usage: bash bench/conversion_runs.sh [document]   (default: samples/sample.rtf)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
input=$(realpath "${1:-samples/sample.rtf}")

bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target qjbconv >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/out" "$work/cache"
cp build/release/qjbconv "$work/app/"
job="printf '%s|%s|16|0\r\n' '$input' '$work/out/qjbconv.docx' > '$work/app/WORK.QJB'"

# First run builds qjbconv's seeded profile template in its cache.
eval "$job"; XDG_CACHE_HOME="$work/cache" "$work/app/qjbconv"
test -s "$work/out/qjbconv.docx"
seeded="$work/seeded"
cp -r "$work"/cache/qjbconv/engine-*/template "$seeded"

export XDG_CACHE_HOME="$work/cache"
hyperfine --style basic -N --warmup 2 --runs "${RUNS:-8}" \
  --export-markdown "$work/results.md" \
  --prepare "sh -c \"$job\"" \
  -n qjbconv "$work/app/qjbconv" \
  -n "convert-to, seeded profile" \
  "soffice --headless -env:UserInstallation=file://$seeded --convert-to docx --outdir $work/out $input" \
  -n "convert-to, default profile" \
  "soffice --headless --convert-to docx --outdir $work/out $input"
cat "$work/results.md"
