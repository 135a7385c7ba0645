#!/usr/bin/env bash
# Times warm runs (a spare ready and done with its warm-up) of this tree's build against
# those of another build of qjbconv (another commit's, built by the caller), interleaved
# (bench/interleaved_runs.py), for each document given: what a change costs or saves a
# warm run, side by side on one machine. Each run's account (QJBCONV_VERBOSE=1) says
# whether a spare served it: how many did, and why the others were cold, is printed
# after each table, so that a side whose runs went cold is seen rather than guessed from
# its times.
# Usage: bash bench/warm_against.sh OTHER_BUILD_FOLDER [document ...]
#   (OTHER_BUILD_FOLDER holds its qjbconv and qjbconv-keeper, and its judges where that
#   build has them; default document: samples/sample.rtf)
set -euo pipefail
cd "$(dirname "$0")/.."
other=$(realpath "$1")
shift
documents=("$@")
[ ${#documents[@]} -gt 0 ] || documents=(samples/sample.rtf)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target qjbconv qjbconv-keeper qjbconv-judge \
  qjbconv-judge-packages >/dev/null
# Built where libreofficekit-dev is found.
cmake --build build/release -j "$(nproc)" --target qjbconv-zygote >/dev/null 2>&1 || true

work=$(mktemp -d)
trap 'pkill -f "$work/" || true; rm -rf "$work"' EXIT
for side in this other; do mkdir -p "$work/$side/app" "$work/$side/cache" "$work/$side/tmp"; done
cp build/release/qjbconv build/release/qjbconv-keeper build/release/qjbconv-judge \
  build/release/qjbconv-judge-packages "$work/this/app/"
# The zygote of spares where the build has one (without it, a keeper's spares are engines
# of their own).
[ ! -e build/release/qjbconv-zygote ] || cp build/release/qjbconv-zygote "$work/this/app/"
for program in qjbconv qjbconv-keeper qjbconv-judge qjbconv-judge-packages qjbconv-zygote; do
  [ ! -e "$other/$program" ] || cp "$other/$program" "$work/other/app/"
done
mkdir -p "$work/out"

warm() {  # the warm run of side $1, its account added to the side's accounts
  echo "env XDG_CACHE_HOME=$work/$1/cache TMPDIR=$work/$1/tmp QJBCONV_WARM=600 QJBCONV_VERBOSE=1 $work/$1/app/qjbconv 2>>$work/$1/accounts"
}
served() {  # how side $1's runs were served, from their accounts (its warm-up rounds too)
  local accounts="$work/$1/accounts" runs warm
  runs=$(grep -c '^qjbconv: account: ' "$accounts" || true)
  if [ "$runs" -eq 0 ]; then
    echo "$1 build: no account (a build without QJBCONV_VERBOSE): warm runs not counted"
    return
  fi
  warm=$(grep -c '^qjbconv: account: path=warm ' "$accounts" || true)
  echo "$1 build: $warm of $runs runs warm (warm-up rounds included)"
  grep -o 'cold_because=[^ ]*' "$accounts" | sort | uniq -c | sed 's/^/  cold: /' || true
}
ready() {  # waits until side $1 has a spare ready and done with its warm-up
  echo "for i in \$(seq 600); do ls '$work/$1/cache/qjbconv/spares' 2>/dev/null | grep -q '^ready-' && ! ls -d '$work/$1'/tmp/*/warm >/dev/null 2>&1 && break; sleep 0.1; done"
}

for document in "${documents[@]}"; do
  input=$(realpath "$document")
  job="for side in this other; do printf '%s|%s|16|0\r\n' '$input' '$work/out/out.docx' > '$work/'\$side/app/WORK.QJB; done"
  # The first runs build each side's profile and leave its keeper.
  eval "$job"; eval "$(warm this)"; eval "$(warm other)"
  rm -f "$work/this/accounts" "$work/other/accounts"
  echo "== $document"
  python3 bench/interleaved_runs.py --runs "${RUNS:-20}" --warmup 2 \
    --prepare "$job; $(ready this); $(ready other)" \
    "this build, spare ready=$(warm this)" "other build, spare ready=$(warm other)"
  served this
  served other
done
