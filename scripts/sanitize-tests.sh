#!/usr/bin/env bash
# Builds apply-vok and its tests in build-asan (preset sanitizers) with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite under them. Any sanitizer report
# ends the process that made it, so the test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The preset builds at -O1 without NDEBUG: the asserts are checked as well.
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers --parallel "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --preset sanitizers -j "$(nproc)"
