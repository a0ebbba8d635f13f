#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/, runs every test.
#
# A test that fails is run again, up to three times in all: SANE's test backend can hang
# when its reader thread is cancelled at the wrong moment (it cancels its threads
# asynchronously), which now and then fails a scan test on a loaded machine. A real
# fault fails every time and still fails the run.
#
# scripts/test-sanitized.sh runs the same steps in build-asan/ under the sanitizers
# (LEDGERLY_TEST_BUILD, LEDGERLY_TEST_SANITIZE and LEDGERLY_TEST_TIMEOUT).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh
werror=OFF
[ -n "${CI:-}" ] && werror=ON
build=${LEDGERLY_TEST_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DLEDGERLY_WERROR=$werror -DLEDGERLY_SANITIZE="${LEDGERLY_TEST_SANITIZE:-}"
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout "${LEDGERLY_TEST_TIMEOUT:-600}" --repeat until-pass:3
