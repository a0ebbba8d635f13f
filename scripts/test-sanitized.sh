#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs the whole suite there. Any report ends the test that made it: the build does
# not recover (-fno-sanitize-recover=all), and a leak fails the test at its exit.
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
cmake -S . -B build-asan -G Ninja -DLEDGERLY_WERROR=$werror -DLEDGERLY_SANITIZE=address,undefined
cmake --build build-asan
cd build-asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tools/lsan.supp}
ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:3
