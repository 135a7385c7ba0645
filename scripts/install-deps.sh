#!/usr/bin/env bash
# Installs what qjbconv needs to build, test and convert on Debian 12. Safe to re-run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3 clang libclang-rt-14-dev
  libgtest-dev googletest libbenchmark-dev libzip-dev libexpat1-dev libgsf-1-dev
  libreoffice-writer libreoffice-dev libreofficekit-dev libreoffice-script-provider-python
  poppler-utils fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2
  fonts-urw-base35
  g++-mingw-w64-x86-64-posix wine64
  dpkg-dev lintian man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
