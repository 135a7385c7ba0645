#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers)
# and runs each for SECONDS (default 60).
# Usage: scripts/fuzz.sh [SECONDS]
# The seeds in tests/fuzz/corpus are read, never written; new corpus entries go to
# $QJBCONV_FUZZ_CORPUS/<target> (default build/fuzz-corpus/<target>, outside the
# repository's tracked files), and an input that breaks a target to build/fuzz-findings.
# Exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}

bash scripts/install-deps.sh
CXX=clang++ cmake -S . -B build/fuzz -DQJBCONV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j "$(nproc)"

corpus_root=${QJBCONV_FUZZ_CORPUS:-$root/build/fuzz-corpus}
findings="$root/build/fuzz-findings"
mkdir -p "$findings"
failed=()
# Known leaks of the libraries the targets read through.
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp"
for target in job_run records numeric line_decoding extraction wildcard spare_suitability \
    compound_file; do
  mkdir -p "$corpus_root/$target"
  echo "== fuzz_$target for ${seconds}s"
  if ! "build/fuzz/tests/fuzz/fuzz_$target" "$corpus_root/$target" "tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/$target-" 2>"$findings/$target.log"; then
    failed+=("$target")
    tail -40 "$findings/$target.log"
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|cov: " \
    "$findings/$target.log" | tail -4 || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $findings)"
  exit 1
fi
echo "every fuzz target ran ${seconds}s without a finding"
