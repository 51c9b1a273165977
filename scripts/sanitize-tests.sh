#!/usr/bin/env bash
# Builds apply-vok and its tests in build-asan with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite under them. Any sanitizer report
# ends the process that made it, so the test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# -O1 without NDEBUG: the asserts are checked as well.
[ -f build-asan/build.ninja ] ||
  cmake -S . -B build-asan -G Ninja -DAPPLY_VOK_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
ninja -C build-asan -j2

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j 2
