#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test suite through CTest. Arguments are handed to the configure step
# (CI's: -DQUENDAL_UNITY_BATCH_SIZE=32).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset check "$@"
cmake --build --preset check
# Each allocation records the 10 innermost frames of its caller, not 30: what a report needs
# to find the place, for a tenth less of the suites' processor time.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=10
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --preset check
