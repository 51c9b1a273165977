#!/usr/bin/env bash
# End-to-end benchmark: times apply-vok against the floor of its work (read every input once,
# hash what is checked, write the image) for four generated scenarios, side by side in one
# run, and prints each scenario's median, the ratio tool/floor and the tool's peak RSS. Each
# scenario is timed twice: with the output removed before every run, and with last run's
# output in place (both the tool and the floor then overwrite an existing image).
#
#   scripts/bench-e2e.sh [scenario ...]      (default: floppy manyrec large nodigest)
#
# Workloads are generated deterministically into build-bench/workloads (about 3 GB for
# large and nodigest); nothing is committed. Run by hand, never in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh libbenchmark-dev hyperfine xdelta3 openssl time
cmake --preset benchmarks >/dev/null
cmake --build --preset benchmarks --parallel "$(nproc)" >/dev/null
tool=$root/build-bench/apply-vok
work=$root/build-bench/workloads
runs=${RUNS:-5}

scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(floppy manyrec large nodigest)

prepare() {  # scenario -> its folder, generated once
  local dir=$work/$1
  if [ ! -f "$dir/expected.sha256" ]; then
    mkdir -p "$dir"
    "$root/build-bench/bench/make_workload" "$1" "$dir"
  fi
  echo "$dir"
}

median_of() {  # hyperfine json -> median seconds of command N
  python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['median'])" "$1" "$2"
}

peak_rss_mib() {  # command... -> peak resident set of one run, in MiB
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.0f", $1 / 1024}'
}

printf '%-9s %-8s %10s %10s %7s %10s %10s %9s\n' scenario output tool_s floor_s ratio xdelta_s xd_ratio \
  rss_MiB
for scenario in "${scenarios[@]}"; do
  dir=$(prepare "$scenario")
  disks=("$dir"/d{1..8}.dsk)
  tool_cmd="$tool --strict -o $dir/out.rom $dir/build.vok ${disks[*]} >/dev/null"
  # The floor: read everything once, hash the disks and the image, write the image. For
  # nodigest it is the floor of large (same disks and image), which hashes everything.
  floor_cmd="cat $dir/build.vok ${disks[*]} >/dev/null && openssl dgst -sha256 ${disks[*]} $dir/expected.rom >/dev/null && dd if=$dir/expected.rom of=$dir/out.rom bs=4M status=none"
  commands=("$tool_cmd" "$floor_cmd")
  if [ "$scenario" = floppy ] || [ "$scenario" = large ]; then
    if [ ! -f "$dir/patch.xd3" ]; then
      cat "${disks[@]}" >"$dir/all.dsk"
      xdelta3 -e -f -s "$dir/all.dsk" "$dir/expected.rom" "$dir/patch.xd3"
    fi
    commands+=("xdelta3 -d -f -s $dir/all.dsk $dir/patch.xd3 $dir/out.rom && sha256sum $dir/out.rom >/dev/null")
  fi
  for output in removed in-place; do
    prepare_cmd="sync"
    [ "$output" = removed ] && prepare_cmd="rm -f $dir/out.rom && sync"
    hyperfine --runs "$runs" --warmup 1 --prepare "$prepare_cmd" --export-json "$dir/times.json" \
      --style none "${commands[@]}" >/dev/null
    # The tool's own output must be right, not only fast.
    "$tool" --strict -o "$dir/out.rom" "$dir/build.vok" "${disks[@]}" >/dev/null
    [ "$(sha256sum <"$dir/out.rom" | cut -d' ' -f1)" = "$(cat "$dir/expected.sha256")" ] ||
      { echo "bench-e2e: $scenario: wrong image" >&2; exit 1; }
    tool_s=$(median_of "$dir/times.json" 0)
    floor_s=$(median_of "$dir/times.json" 1)
    xd_s=- xd_ratio=-
    if [ ${#commands[@]} -eq 3 ]; then
      xd_s=$(median_of "$dir/times.json" 2)
      xd_ratio=$(python3 -c "print(f'{$xd_s/$floor_s:.2f}')")
      xd_s=$(printf '%.3f' "$xd_s")
    fi
    [ "$output" = removed ] && rm -f "$dir/out.rom"
    rss=$(peak_rss_mib "$tool" -o "$dir/out.rom" "$dir/build.vok" "${disks[@]}")
    printf '%-9s %-8s %10.3f %10.3f %7.2f %10s %10s %9s\n' "$scenario" "$output" "$tool_s" \
      "$floor_s" "$(python3 -c "print($tool_s/$floor_s)")" "$xd_s" "$xd_ratio" "$rss"
  done
  rm -f "$dir/out.rom"
done
