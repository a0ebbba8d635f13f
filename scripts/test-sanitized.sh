#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs the whole suite there (the steps of scripts/test.sh). Any report ends the test
# that made it: the build does not recover (-fno-sanitize-recover=all), and a leak fails
# the test at its exit.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tools/lsan.supp}
LEDGERLY_TEST_BUILD=build-asan LEDGERLY_TEST_SANITIZE=address,undefined LEDGERLY_TEST_TIMEOUT=900 \
    exec bash "$top/scripts/test.sh"
