#!/usr/bin/env bash
# Record text loading and writing against Python's csv reader on the same ~50 MB file,
# and the extraction routines on long texts. Usage: bash bench/records.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQJBCONV_BENCH=ON -DQJBCONV_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target qjbconv_bench >/dev/null

data=$(mktemp)
trap 'rm -f "$data"' EXIT
python3 - "$data" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as f:
    for r in range(1_000_000):
        f.write("".join(f"f{(r * 7 + k) % 1000}|" for k in range(10)) + "\r\n")
PY
echo "record file: $(du -m "$data" | cut -f1) MB"
python3 bench/csv_reader.py "$data"
QJBCONV_RECORDS_FILE="$data" build/bench/bench/qjbconv_bench --benchmark_counters_tabular=true
