#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/, runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -G Ninja -DLEDGERLY_WERROR=$werror
cmake --build build
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
