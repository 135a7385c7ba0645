#!/usr/bin/env bash
# Installs what is missing, builds qjbconv twice (optimised, and with address and
# undefined-behaviour sanitizers) and runs every test in both builds, then cross-builds
# the Windows program and runs its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQJBCONV_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

bash scripts/test-windows.sh
