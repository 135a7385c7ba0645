#!/usr/bin/env bash
# Times whole conversion runs side by side, interleaved (bench/interleaved_runs.py), for
# each document given:
#   1. qjbconv on one job (a WORK.QJB beside it),
#   2. qjbconv with warm spares (QJBCONV_WARM) on a job that finds a spare ready (each run
#      waits, untimed, until the keeper has one ready and done with its warm-up),
#   3. qjbconv without the engine's containment (a build for measuring only),
#   4. soffice --headless --convert-to with a profile seeded the way qjbconv seeds its own,
#   5. soffice --headless --convert-to with the default user profile;
# then 20 jobs back to back, cold, with warm spares, and with --convert-to, and the memory
# a waiting spare holds.
# Usage: bash bench/conversion_runs.sh [document ...]
#   (default: samples/sample.rtf, and a DOCX of a few hundred KB with 40 tables and 40
#   pictures that bench/make_large_document.py and the engine make first)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
documents=("$@")

bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target qjbconv qjbconv-keeper qjbconv-judge \
  qjbconv-judge-packages >/dev/null
cmake -S . -B build/uncontained -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQJBCONV_TESTS=OFF \
  -DQJBCONV_CONTAINMENT=OFF >/dev/null
cmake --build build/uncontained -j "$(nproc)" --target qjbconv >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/warm" "$work/plain" "$work/out" "$work/cache" "$work/warmcache"
judges="build/release/qjbconv-judge build/release/qjbconv-judge-packages"
cp build/release/qjbconv $judges "$work/app/"
cp build/release/qjbconv build/release/qjbconv-keeper $judges "$work/warm/"
cp build/uncontained/qjbconv "$work/plain/"
export XDG_CACHE_HOME="$work/cache"

if [ ${#documents[@]} -eq 0 ]; then
  python3 bench/make_large_document.py "$work/large"
  soffice --headless -env:UserInstallation="file://$work/maker" \
    --convert-to 'docx:MS Word 2007 XML' --outdir "$work/large" "$work/large/large.rtf" >/dev/null 2>&1
  test -s "$work/large/large.docx"
  documents=(samples/sample.rtf "$work/large/large.docx")
fi

# The warm runs have a cache (and so a keeper and a shelf) and a temporary folder (where
# a spare warms up, in its engine's scratch folder) of their own.
mkdir -p "$work/warmtmp"
warm="env XDG_CACHE_HOME=$work/warmcache TMPDIR=$work/warmtmp QJBCONV_WARM=600 $work/warm/qjbconv"
shelf="$work/warmcache/qjbconv/spares"
spare_ready="for i in \$(seq 600); do ls '$shelf' 2>/dev/null | grep -q '^ready-' && ! ls -d '$work'/warmtmp/*/warm >/dev/null 2>&1 && break; sleep 0.1; done"
trap 'pkill -f "$work/warm/qjbconv-keeper" || true; rm -rf "$work"' EXIT

for document in "${documents[@]}"; do
  input=$(realpath "$document")
  job="printf '%s|%s|16|0\r\n' '$input' '$work/out/qjbconv.docx' | tee '$work/app/WORK.QJB' '$work/warm/WORK.QJB' > '$work/plain/WORK.QJB'"
  # The first run builds qjbconv's seeded profile template in its cache.
  eval "$job"; "$work/app/qjbconv"
  test -s "$work/out/qjbconv.docx"
  eval "$job"; $warm
  test -s "$work/out/qjbconv.docx"
  seeded="$work/seeded"
  [ -d "$seeded" ] || cp -r "$work"/cache/qjbconv/engine-*/template "$seeded"

  echo "== $document"
  python3 bench/interleaved_runs.py --runs "${RUNS:-10}" --warmup 1 --prepare "$job; $spare_ready" \
    "qjbconv=$work/app/qjbconv" \
    "qjbconv, spare ready=$warm" \
    "qjbconv, uncontained=$work/plain/qjbconv" \
    "convert-to, seeded profile=soffice --headless -env:UserInstallation=file://$seeded --convert-to docx --outdir $work/out $input" \
    "convert-to, default profile=soffice --headless --convert-to docx --outdir $work/out $input" \
    | tee "$work/results.md"
done

# A waiting spare: its keeper and its engine, resident.
eval "$spare_ready"
echo "== memory of a waiting spare"
for pid in $(pgrep -f "$work/warm/qjbconv-keeper") $(pgrep -f "$work/warmcache"); do
  echo "$(ps -o comm= -p "$pid"): $(awk '/VmRSS/ { print $2, $3 }' "/proc/$pid/status")"
done

# Twenty jobs one after another, as a caller with a batch runs them.
input=$(realpath "${documents[0]}")
batch() {
  echo "for i in \$(seq 20); do printf '%s|%s|16|0\r\n' '$input' '$work/out/batch.docx' > '$1/WORK.QJB'; $2; done"
}
echo "== 20 jobs back to back: ${documents[0]}"
python3 bench/interleaved_runs.py --runs "${BATCH_RUNS:-3}" --warmup 0 --prepare "$spare_ready" \
  "qjbconv=$(batch "$work/app" "$work/app/qjbconv")" \
  "qjbconv, warm spares=$(batch "$work/warm" "$warm")" \
  "convert-to, seeded profile=for i in \$(seq 20); do soffice --headless -env:UserInstallation=file://$seeded --convert-to docx --outdir $work/out $input; done"
