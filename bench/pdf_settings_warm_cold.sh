#!/usr/bin/env bash
# Times a PDF with settings converted by a warm spare (the settings travel with the save
# request) against the same conversion cold (an engine of the run's own), interleaved
# (bench/interleaved_runs.py), and a plain warm PDF beside them: what carrying the
# settings to a spare saves a run, and what they cost a spare.
# Usage: bash bench/pdf_settings_warm_cold.sh [document] [SETTING=VALUE ...]
#   (default: tests/data/chapters.docx QJBCONV_PDF_A=2b QJBCONV_PDF_TAGGED=1)
set -euo pipefail
cd "$(dirname "$0")/.."
input=$(realpath "${1:-tests/data/chapters.docx}")
shift || true
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=(QJBCONV_PDF_A=2b QJBCONV_PDF_TAGGED=1)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j 6 --target qjbconv qjbconv-keeper qjbconv-judge \
  qjbconv-judge-packages >/dev/null

work=$(mktemp -d)
# The keepers and engines of this measurement end with it: each process whose program is
# in its folder, by its id.
end_ours() {
  for cmdline in /proc/[0-9]*/cmdline; do
    if tr '\0' ' ' < "$cmdline" 2>/dev/null | grep -q "$work/"; then
      pid=${cmdline#/proc/}
      kill "${pid%/cmdline}" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap end_ours EXIT
for side in warm cold plain; do
  mkdir -p "$work/$side/app" "$work/$side/cache" "$work/$side/tmp"
  cp build/release/qjbconv build/release/qjbconv-keeper build/release/qjbconv-judge \
    build/release/qjbconv-judge-packages "$work/$side/app/"
done
mkdir -p "$work/out"
run() {  # side $1, with spares when $2 is "warm", with the settings when $3 is "set"
  local spares="" with=""
  [ "$2" = warm ] && spares="QJBCONV_WARM=600"
  [ "$3" = set ] && with="${settings[*]}"
  echo "env XDG_CACHE_HOME=$work/$1/cache TMPDIR=$work/$1/tmp $spares $with $work/$1/app/qjbconv"
}
ready() {  # waits until side $1 has a spare ready and done with its warm-up
  echo "for i in \$(seq 600); do ls '$work/$1/cache/qjbconv/spares' 2>/dev/null | grep -q '^ready-' && ! ls -d '$work/$1'/tmp/*/warm >/dev/null 2>&1 && break; sleep 0.1; done"
}
job="for side in warm cold plain; do printf '%s|%s|17|0\r\n' '$input' '$work/out/'\$side.pdf > '$work/'\$side/app/WORK.QJB; done"
# The first runs build each side's profile and leave the keepers.
eval "$job"; eval "$(run warm warm set)"; eval "$(run cold cold set)"; eval "$(run plain warm no)"
echo "== $input with ${settings[*]}"
python3 bench/interleaved_runs.py --runs "${RUNS:-10}" --warmup 2 \
  --prepare "$job; $(ready warm); $(ready plain)" \
  "settings, spare ready=$(run warm warm set)" "settings, cold=$(run cold cold set)" \
  "no settings, spare ready=$(run plain warm no)"
