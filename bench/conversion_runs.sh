#!/usr/bin/env bash
# Times whole conversion runs side by side, interleaved (bench/interleaved_runs.py), for
# each document given:
#   1. qjbconv on one job (a WORK.QJB beside it),
#   2. the same without the engine's containment (a build for measuring only),
#   3. soffice --headless --convert-to with a profile seeded the way qjbconv seeds its own,
#   4. soffice --headless --convert-to with the default user profile.
# Usage: bash bench/conversion_runs.sh [document ...]
#   (default: samples/sample.rtf, and a DOCX of a few hundred KB with 40 tables and 40
#   pictures that bench/make_large_document.py and the engine make first)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
documents=("$@")

bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target qjbconv >/dev/null
cmake -S . -B build/uncontained -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQJBCONV_TESTS=OFF \
  -DQJBCONV_CONTAINMENT=OFF >/dev/null
cmake --build build/uncontained -j "$(nproc)" --target qjbconv >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/plain" "$work/out" "$work/cache"
cp build/release/qjbconv "$work/app/"
cp build/uncontained/qjbconv "$work/plain/"
export XDG_CACHE_HOME="$work/cache"

if [ ${#documents[@]} -eq 0 ]; then
  python3 bench/make_large_document.py "$work/large"
  soffice --headless -env:UserInstallation="file://$work/maker" \
    --convert-to 'docx:MS Word 2007 XML' --outdir "$work/large" "$work/large/large.rtf" >/dev/null 2>&1
  test -s "$work/large/large.docx"
  documents=(samples/sample.rtf "$work/large/large.docx")
fi

for document in "${documents[@]}"; do
  input=$(realpath "$document")
  job="printf '%s|%s|16|0\r\n' '$input' '$work/out/qjbconv.docx' | tee '$work/app/WORK.QJB' > '$work/plain/WORK.QJB'"
  # The first run builds qjbconv's seeded profile template in its cache.
  eval "$job"; "$work/app/qjbconv"
  test -s "$work/out/qjbconv.docx"
  seeded="$work/seeded"
  [ -d "$seeded" ] || cp -r "$work"/cache/qjbconv/engine-*/template "$seeded"

  echo "== $document"
  python3 bench/interleaved_runs.py --runs "${RUNS:-10}" --warmup 1 --prepare "$job" \
    "qjbconv=$work/app/qjbconv" \
    "qjbconv, uncontained=$work/plain/qjbconv" \
    "convert-to, seeded profile=soffice --headless -env:UserInstallation=file://$seeded --convert-to docx --outdir $work/out $input" \
    "convert-to, default profile=soffice --headless --convert-to docx --outdir $work/out $input" \
    | tee "$work/results.md"
done
