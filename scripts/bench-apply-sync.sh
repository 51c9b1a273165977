#!/usr/bin/env bash
# What the flush before the rename costs `vok apply`: on the large workload, side by side in
# one run, apply-vok (which writes in place and flushes nothing), vok apply (flushed before
# the rename), vok apply --no-sync, and dd conv=fsync of the same image (the device's own
# price for a durable write), with the output removed before each run and with last run's
# output replaced. Prints each command's median and its ratio to apply-vok.
#
#   scripts/bench-apply-sync.sh [scenario]      (default: large)
#
# The workload is generated into build-bench/workloads, as scripts/bench-e2e.sh does; run by
# hand, never in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scenario=${1:-large}
runs=${RUNS:-7}

scripts/install-deps.sh libbenchmark-dev hyperfine
scripts/build.sh --target apply-vok vok >/dev/null
cmake --preset benchmarks >/dev/null
cmake --build --preset benchmarks --target make_workload >/dev/null
dir=$root/build-bench/workloads/$scenario
if [ ! -f "$dir/expected.sha256" ]; then
  mkdir -p "$dir"
  "$root/build-bench/bench/make_workload" "$scenario" "$dir"
fi
disks="$dir/d1.dsk $dir/d2.dsk $dir/d3.dsk $dir/d4.dsk $dir/d5.dsk $dir/d6.dsk $dir/d7.dsk $dir/d8.dsk"
out=$dir/out.rom
commands=(
  "$root/build/apply-vok --strict -o $out $dir/build.vok $disks >/dev/null"
  "$root/build/vok apply -q -f -o $out $dir/build.vok $disks"
  "$root/build/vok apply -q -f --no-sync -o $out $dir/build.vok $disks"
  "dd if=$dir/expected.rom of=$out bs=4M conv=fsync status=none"
)
names=(apply-vok "vok apply" "vok apply --no-sync" "dd conv=fsync")
for output in removed replaced; do
  prepare="sync"
  [ "$output" = removed ] && prepare="rm -f $out; sync"
  json=$(mktemp)
  hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
    --export-json "$json" "${commands[@]}" >/dev/null 2>&1 ||
    hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
      --export-json "$json" "${commands[@]}" >/dev/null
  python3 - "$json" "$output" "${names[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
output, names = sys.argv[2], sys.argv[3:]
base = results[0]["median"]
for name, result in zip(names, results):
    print(f"{output:9} {name:22} {result['median']:7.3f} s  {result['median'] / base:5.2f}x apply-vok")
PY
  rm -f "$json"
done
rm -f "$out"
