#!/usr/bin/env bash
# Builds the packages into build/packages: a .deb and a .tar.gz of the Linux program
# (optimised, with Debian's hardening flags) and a .zip of the Windows program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
jobs=$(nproc)
out="$root/build/packages"
rm -rf "$out"
mkdir -p "$out"

linux="$root/build/package-linux"
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release -DQJBCONV_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$linux" -j "$jobs"
(cd "$linux" && cpack -B "$out")

windows="$root/build/package-windows"
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQJBCONV_TESTS=OFF
cmake --build "$windows" -j "$jobs"
(cd "$windows" && cpack -B "$out")

rm -rf "$out/_CPack_Packages"
ls -l "$out"
