#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/, runs every test.
set -euo pipefail
# A test that fails is run again, up to three times in all: SANE's test backend can hang
# when its reader thread is cancelled at the wrong moment (it cancels its threads
# asynchronously), which now and then fails a scan test on a loaded machine. A real
# fault fails every time and still fails the run.
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -G Ninja -DLEDGERLY_WERROR=$werror
cmake --build build
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:3
