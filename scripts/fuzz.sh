#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz (preset fuzzing: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, with the dictionary, on a
# temporary copy of the seed corpus in fuzz/corpus, so that the inputs a run adds are not
# kept. A crash does not stop the run: the target goes on for its whole time and every
# crashing input is saved in build-fuzz/crashes/<target>/. Fails when any target crashed,
# after listing each distinct fault once.
#
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(fuzz_reader fuzz_build fuzz_make fuzz_lint_reader fuzz_check_report fuzz_output
         fuzz_compressed fuzz_side_by_side)

scripts/install-deps.sh clang libclang-rt-14-dev libfuzzer-14-dev
# The preset builds at -O1 without NDEBUG: the asserts of the code under test are checked
# as well.
cmake --preset fuzzing >/dev/null
cmake --build --preset fuzzing --parallel "$(nproc)" --target "${targets[@]}"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p build-fuzz/logs

# The line that names the fault of one crashing input: the sanitizer's summary or the
# target's own check.
fault_of() {
  local report fault
  report=$("build-fuzz/fuzz/$1" "$2" 2>&1 || true)
  fault=$(grep -m1 -E '^(SUMMARY: |fuzz check failed: |terminate called)' <<<"$report" || true)
  sed -E 's/0x[0-9a-f]+//g' <<<"${fault:-unknown fault}"
}

crashed=()
for target in "${targets[@]}"; do
  crashes=build-fuzz/crashes/$target
  rm -rf "$crashes" && mkdir -p "$crashes" "$corpus/$target"
  cp fuzz/corpus/* "$corpus/$target/"
  log=build-fuzz/logs/$target.log
  echo "fuzzing $target for ${seconds}s (log: $log)"
  "build-fuzz/fuzz/$target" "$corpus/$target" -fork=1 -ignore_crashes=1 \
    -dict=fuzz/vok.dict -max_len=4096 -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$crashes/" >"$log" 2>&1 || true
  # The last progress line: executions, coverage, corpus, crashes, time.
  grep -E '^#[0-9]+: cov' "$log" | tail -1 | sed "s/^/  /"
  inputs=("$crashes"/*)
  [ -e "${inputs[0]}" ] || continue
  crashed+=("$target")
  echo "  ${#inputs[@]} crashing inputs in $crashes; distinct faults:"
  for input in "${inputs[@]}"; do fault_of "$target" "$input"; done | sort | uniq -c |
    sed "s/^/  /"
done

if [ ${#crashed[@]} -ne 0 ]; then
  echo "crash found by: ${crashed[*]}" >&2
  exit 1
fi
echo "no crash found"
